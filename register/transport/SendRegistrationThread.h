#pragma once

#include "register/core/RegistrationRecord.h"
#include "register/transport/SendPageReport.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace reg {

class WorkerGate;
struct SmtpSession;
enum class MailEnd;

inline constexpr std::string_view kStatusInitializing = "Initializing ...";
inline constexpr std::string_view kStatusConnecting = "Connecting ...";
inline constexpr std::string_view kStatusErrorOnConnect = "Error on connect";
inline constexpr std::string_view kStatusFirstAttemptFailed =
    "** FAILED FIRST ATTEMPT **\nAttempting connection once more ...";
inline constexpr std::string_view kStatusSocketFailed =
    "** ERROR E2000 - SOCKET FAILED **\r\nPlease report error code E2000";
inline constexpr std::string_view kStatusNoHost =
    "** STATUS **\r\nYou must connect to the internet before sending registration !!!";
inline constexpr std::string_view kStatusServiceFailed =
    "** ERROR E2002 - SERVICE FAILED **\r\nPlease report error code E2002";
inline constexpr std::string_view kStatusCouldNotConnect =
    "** ERROR E0005 - COULD NOT CONNECT TO SERVER **\r\nPlease report error code E0005";
inline constexpr std::string_view kStatusRcptFailed = "Transmission failed on RCPT";
inline constexpr std::string_view kStatusSending = "Sending Registration ...";
// While the server confirms the end of the mail, which may take it minutes.
inline constexpr std::string_view kStatusConfirming =
    "Sending Registration ...\r\nWaiting for the mail server to confirm it ...";

// The pause between the last piece of the message and UM_SEND_DONE.
inline constexpr int kDonePauseMs = 1000;
// Longest recipient address that still fits "RCPT TO:<...>" in the 256-byte line.
inline constexpr std::size_t kMaxRecipientLength = 246;

// The send itself, run on the worker's thread: opens the session to `mail_server`, retries
// once with the fallback host, runs the envelope and sends the registration message.
// Returns 1 after UM_SEND_DONE was sent, 0 on every other end. Writes the record's
// `mail_server` (the fallback host after a failed first connect) and the current session.
int SendRegistrationThread(SendPageReport& page, RegistrationRecord& record, std::int32_t free_registration,
                           const std::string& cipher_key);

// The mail data as it goes on the wire: a "." that begins a line gets a second "." so that
// no value can end the data early. `at_line_start` carries the state from piece to piece.
std::string StuffDots(std::string_view piece, bool& at_line_start);

// The worker thread of one send, as the page starts and cancels it.
class SendWorker {
public:
    // Exit code of a worker stopped by the page.
    static constexpr int kCancelledExitCode = 2;
    // How long a cancel waits for the worker to end before it reports E0100.
    static constexpr int kStopTimeoutMs = 3000;

    SendWorker() = default;
    ~SendWorker();
    SendWorker(const SendWorker&) = delete;
    SendWorker& operator=(const SendWorker&) = delete;

    // The page and the record must outlive the worker, or a Stop() of it.
    void Start(SendPageReport& page, RegistrationRecord& record, std::int32_t free_registration,
               std::string cipher_key);
    bool Started() const { return gate_ != nullptr; }
    bool Finished() const;

    // Cancels the send. From the return on the worker sends nothing more on the socket and
    // writes nothing more to the page, wherever it was blocked. True when the worker ended
    // within `timeout_ms`; false (the page shows E0100) when it is stuck in a host look-up,
    // which cannot be woken: it then ends by itself later and touches nothing.
    bool Stop(int timeout_ms = kStopTimeoutMs);

    // Waits for a worker that ends by itself; true when it has ended.
    bool Wait(int timeout_ms);
    int ExitCode() const;

private:
    std::shared_ptr<WorkerGate> gate_;
    std::thread thread_;
    bool stopped_ = false;
};

// The end of one mail (void line when cancelled, end-of-data marker, the server's answer,
// QUIT, close) on a short-lived thread of its own, so that the page never waits for the server.
class SessionFinisher {
public:
    SessionFinisher() = default;
    ~SessionFinisher();  // cancels
    SessionFinisher(const SessionFinisher&) = delete;
    SessionFinisher& operator=(const SessionFinisher&) = delete;

    // Ends the mail on `session`, which the finisher owns from now on. `ended` is called on the
    // finisher's thread once the server has answered the end of the mail (before QUIT), or has
    // failed to; with no `ended` nothing at all reaches the page (the end of a cancelled send).
    void Start(std::unique_ptr<SmtpSession> session, bool void_first, std::function<void(MailEnd)> ended);
    // From the return on nothing more is sent, nothing reaches the page and `ended` is not
    // called; the session is closed. Returns at once: every wait of the thread watches it.
    void Cancel();

private:
    std::shared_ptr<WorkerGate> gate_;
    std::thread thread_;
};

}  // namespace reg
