#pragma once

#include "register/transport/SendPageReport.h"

#include <netinet/in.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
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
// The connection failed while a reply was awaited; the mail did not reach the server.
inline constexpr std::string_view kCodeNoAnswer =
    "E0102 - NO ANSWER FROM SERVER - registration was not sent, please try again";
inline constexpr std::string_view kCodeClosed =
    "E0103 - CONNECTION CLOSED BY SERVER - registration was not sent, please try again";
inline constexpr std::string_view kCodeNotSmtp =
    "E0104 - NOT A MAIL SERVER - registration was not sent, please report it";
inline constexpr std::string_view kEndOfData = "\r\n.\r\n";
// What the page sends on a still open session when the user cancels a send.
inline constexpr std::string_view kVoidLine =
    "**** VOID - THIS REGISTRATION WAS CANCELLED BY USER ****\r\n";

// What went wrong with the connection itself. Once set, nothing more is sent or awaited on it.
enum class LinkFault { None, NoAnswer, Closed, NotSmtp };

// How the server answered the end of the mail.
enum class MailEnd { Accepted, Refused, NoAnswer, Closed, NotSmtp };

// Which answer a reply must be to count as accepted: the greeting must be 220, the
// answer to DATA a 3xx (354), every other answer a 2xx. A 4xx or 5xx is a refusal; any
// other reply is no mail server's.
enum class ReplyWanted { Greeting, Completion, GoAhead };

// One connection attempt to the mail server.
struct SmtpSession {
    int socket = -1;
    SendPageReport* page = nullptr;
    sockaddr_in server_address{};
    std::optional<in_addr> host_entry;      // first IPv4 address of the host look-up
    std::optional<std::uint16_t> service_entry;  // port of "smtp"/"tcp", network order
    std::array<char, kReplyBufferSize> reply{};  // server name during set-up, then the last reply line
    std::size_t reply_length = 0;
    int status = SESSION_OK;
    LinkFault fault = LinkFault::None;
    std::string inbox;            // received and not yet read as a whole reply
    bool awaiting_reply = false;  // a command (or the greeting) whose reply has not been read whole

    SmtpSession() = default;
    SmtpSession(const SmtpSession&) = delete;
    SmtpSession& operator=(const SmtpSession&) = delete;
    ~SmtpSession();  // a session dropped without CloseSession still gives its socket back

    std::string_view LastReply() const { return {reply.data(), reply_length}; }
};

std::unique_ptr<SmtpSession> OpenSession(SendPageReport& page, std::string_view mail_server);
int ConnectSession(SmtpSession& session);  // -1 not connected, 1 greeting accepted, 0 refused
// Reads one whole reply (every line of a multi-line one) and returns 1 when its code is the
// one `wanted`, 0 otherwise, with the failure text shown. A reply that never came, a closed
// connection, a reply no mail server gives and bytes beyond the reply leave their fault on
// the session.
int ReadReply(SmtpSession& session, ReplyWanted wanted = ReplyWanted::Completion);
// Sends one command line, only when nothing arrived unasked since the last reply; such
// bytes mean the peer is no mail server, and nothing is sent. True when it went out.
bool SendCommand(SmtpSession& session, std::string_view line);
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
// Hands the current session over to its caller; the current session is none afterwards.
std::unique_ptr<SmtpSession> TakeCurrentSession();

// The failure code text of a connection fault (empty for none).
std::string_view FaultCode(LinkFault fault);

// Ends the mail on `session`: the reply to a command the worker sent before it was stopped
// (nothing goes out before it), the void line first when `void_first`, the end-of-data
// marker, the server's whole answer to it (awaited up to the end-of-data limit); then, when the mail was accepted, `accepted` is called
// and QUIT follows; the session is closed in every case. A mail that was not accepted shows
// its failure text. Call it off the page's thread: it waits for the server.
MailEnd EndMail(SmtpSession& session, bool void_first, const std::function<void()>& accepted = {});

// EndMail on the current session, which is released afterwards; Accepted when there is none.
MailEnd FinishSession();

// The longest wait for one reply (and for the server to take what is sent). The answer to
// QUIT is awaited a shorter time: the mail is delivered by then.
inline constexpr int kReplyTimeoutMs = 60000;
inline constexpr int kQuitTimeoutMs = 10000;
int ReplyTimeoutMs();
// Tests shorten the wait; nullopt restores it.
void OverrideReplyTimeout(std::optional<int> timeout_ms);

// A mail server may take up to ten minutes to confirm the end of the mail (RFC 5321,
// 4.5.3.2.6): its answer is awaited that long.
inline constexpr int kEndOfDataTimeoutMs = 10 * 60 * 1000;
int EndOfDataTimeoutMs();
void OverrideEndOfDataTimeout(std::optional<int> timeout_ms);

// Every reply is read whole, line by line; a line or a reply longer than these is not what
// a mail server says.
inline constexpr std::size_t kMaxReplyLine = 512;
inline constexpr std::size_t kMaxReplyBytes = 64 * 1024;

// A page that shows nothing: for the end of a cancelled send, which the user no longer follows.
SendPageReport& SilentPage();

// Where the "smtp"/"tcp" service points. Normally the services database; a test or a local
// set-up may name another port, or make the service unknown.
struct SmtpServiceOverride {
    bool known = true;
    std::uint16_t port = 25;  // host order
};
void OverrideSmtpService(std::optional<SmtpServiceOverride> service);

}  // namespace reg
