#pragma once

#include "register/transport/SendPageReport.h"

#include <netinet/in.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace reg {

// Set-up result codes of an SmtpSession.
inline constexpr int SESSION_OK = 0;
inline constexpr int SESSION_NO_SOCKET = 1;
inline constexpr int SESSION_NO_HOST = 5;
inline constexpr int SESSION_NO_SERVICE = 10;

// The outgoing server tried when the discovered one cannot be reached, and the last answer
// of FindMailServer: on a Linux machine the local mail transfer agent takes outgoing mail.
inline constexpr std::string_view kFallbackMailHost = "localhost";

inline constexpr std::size_t kReplyBufferSize = 256;

inline constexpr std::string_view kFailurePrefix = "FAILURE: Could not connect to internet\r\n\r\n";
inline constexpr std::string_view kCodeConnect = "E0005 - FAILED ON CONNECT";
inline constexpr std::string_view kCodeRefused = "E0101";
inline constexpr std::string_view kCodeDisconnect =
    "E0018 - FAILED ON DISCONNECT - this can be ignored, but please report it";
inline constexpr std::string_view kEndOfData = "\r\n.\r\n";
// What the page sends on a still open session when the user cancels a send.
inline constexpr std::string_view kVoidLine =
    "**** VOID - THIS REGISTRATION WAS CANCELLED BY USER ****\r\n";

// One connection attempt to the mail server.
struct SmtpSession {
    int socket = -1;
    SendPageReport* page = nullptr;
    sockaddr_in server_address{};
    std::optional<in_addr> host_entry;      // first IPv4 address of the host look-up
    std::optional<std::uint16_t> service_entry;  // port of "smtp"/"tcp", network order
    std::array<char, kReplyBufferSize> reply{};  // server name during set-up, then the last reply
    std::size_t reply_length = 0;
    int status = SESSION_OK;

    SmtpSession() = default;
    SmtpSession(const SmtpSession&) = delete;
    SmtpSession& operator=(const SmtpSession&) = delete;
    ~SmtpSession();  // a session dropped without CloseSession still gives its socket back

    std::string_view LastReply() const { return {reply.data(), reply_length}; }
};

std::unique_ptr<SmtpSession> OpenSession(SendPageReport& page, std::string_view mail_server);
int ConnectSession(SmtpSession& session);  // -1 not connected, 1 greeting accepted, 0 refused
int ReadReply(SmtpSession& session);       // 1 accepted, 0 refused
int QuitSession(SmtpSession& session);     // always 1
void CloseSession(SmtpSession& session);
void ShowFailure(SmtpSession& session, std::string_view code);

// Sends bytes on the session's socket; the mail data's results are not examined, so this
// only says whether every byte went out.
bool SendText(SmtpSession& session, std::string_view text);

// The one program-wide live session. Setting a new one drops the old one; releasing the
// current session clears the reference in the same step.
SmtpSession* CurrentSession();
void SetCurrentSession(std::unique_ptr<SmtpSession> session);
void ReleaseSession(SmtpSession* session);

// Ends the mail on the current session: end-of-data marker, QUIT, close. Page thread only.
void FinishSession();

// How long the page's thread waits for one reply in FinishSession, so a server that stops
// answering cannot freeze the window for good.
inline constexpr int kPageReplyTimeoutMs = 30000;

// Where the "smtp"/"tcp" service points. Normally the services database; a test or a local
// set-up may name another port, or make the service unknown.
struct SmtpServiceOverride {
    bool known = true;
    std::uint16_t port = 25;  // host order
};
void OverrideSmtpService(std::optional<SmtpServiceOverride> service);

}  // namespace reg
