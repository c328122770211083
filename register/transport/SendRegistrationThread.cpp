#include "register/transport/SendRegistrationThread.h"

#include "platform/sysinfo/SysInfo.h"
#include "register/core/FixedText.h"
#include "register/core/RegistrationMessage.h"
#include "register/transport/SmtpSession.h"
#include "register/transport/WorkerGate.h"

#include <poll.h>

namespace reg {

namespace {

bool Stopped()
{
    WorkerGate* gate = ThreadWorkerGate();
    return gate != nullptr && gate->Cancelled();
}

// A value that reaches a command or a header line ends at its first CR or LF: an address
// must not be able to add commands or header lines of its own.
std::string_view FirstLine(std::string_view value)
{
    return value.substr(0, value.find_first_of("\r\n"));
}

std::string CommandWith(std::string_view before, std::string_view value, std::size_t limit, std::string_view after)
{
    std::string line(before);
    line += CutToCharacters(FirstLine(value), limit);
    line += after;
    return line;
}

// Waits the designed pause; a cancel ends it early.
bool Pause(int ms)
{
    WorkerGate* gate = ThreadWorkerGate();
    if (gate == nullptr) {
        poll(nullptr, 0, ms);
        return true;
    }
    pollfd wake{gate->WakeFd(), POLLIN, 0};
    return poll(&wake, 1, ms) == 0 && !gate->Cancelled();
}

class Worker {
public:
    Worker(SendPageReport& page, RegistrationRecord& record) : page_(page), record_(record) {}

    void Status(std::string_view text) { UnlessCancelled([&] { page_.SetStatusText(text); }); }
    void Step() { UnlessCancelled([&] { page_.StepProgress(); }); }
    void ResetProgress() { UnlessCancelled([&] { page_.ResetProgress(); }); }
    void Beep() { UnlessCancelled([&] { page_.Beep(); }); }
    void Notify(int message) { UnlessCancelled([&] { page_.NotifyPage(message); }); }

    // OpenSession, and the new session becomes the current one. Null when cancelled.
    SmtpSession* Open()
    {
        auto opened = OpenSession(page_, record_.mail_server.view());
        SmtpSession* session = opened.get();
        if (!UnlessCancelled([&] { SetCurrentSession(std::move(opened)); }))
            return nullptr;
        return session;
    }

    void CloseAndRelease(SmtpSession& session)
    {
        CloseSession(session);
        UnlessCancelled([&] { ReleaseSession(&session); });
    }

    // Set-up failed: the code's text, a beep, UM_SEND_FAILED, and the session goes.
    void FailSetUp(SmtpSession& session)
    {
        switch (session.status) {
        case SESSION_NO_SOCKET:
            Status(kStatusSocketFailed);
            break;
        case SESSION_NO_HOST:
            Status(kStatusNoHost);
            break;
        default:
            Status(kStatusServiceFailed);
            break;
        }
        Beep();
        Notify(UM_SEND_FAILED);
        CloseAndRelease(session);
    }

    // A reply was refused, or none came. A refusal ends the worker silently and leaves the
    // session to the page; a connection that is lost cannot go on, so the send has failed.
    int EndAfterRefusal(SmtpSession& session)
    {
        if (!Stopped() && session.fault != LinkFault::None) {
            CloseAndRelease(session);
            Notify(UM_SEND_FAILED);
        }
        return 0;
    }

private:
    SendPageReport& page_;
    RegistrationRecord& record_;
};

// Rows 1 to 3 are header lines; they are built from values cut at their first line break.
void CleanHeaderRows(RegistrationMessage& message, const RegistrationRecord& record, std::int32_t free_registration,
                     const std::string& cipher_key)
{
    auto clean = std::make_unique<RegistrationRecord>(record);
    clean->user_email = FirstLine(record.user_email.view());
    clean->contact = FirstLine(record.contact.view());
    clean->company = FirstLine(record.company.view());
    clean->recipient_email = FirstLine(record.recipient_email.view());
    const RegistrationMessage headers = BuildRegistrationMessage(*clean, free_registration, cipher_key.c_str(), 0);
    for (std::size_t row = 0; row < 3 && row < message.rows.size() && row < headers.rows.size(); ++row)
        message.rows[row] = headers.rows[row];
}

}  // namespace

std::string StuffDots(std::string_view piece, bool& at_line_start)
{
    std::string out;
    out.reserve(piece.size() + 4);
    for (char c : piece) {
        if (at_line_start && c == '.')
            out += '.';
        out += c;
        // A bare LF counts as a line end too: some servers take it as one.
        at_line_start = c == '\n';
    }
    return out;
}

int SendRegistrationThread(SendPageReport& page, RegistrationRecord& record, std::int32_t free_registration,
                           const std::string& cipher_key)
{
    Worker worker(page, record);

    worker.Status(kStatusInitializing);
    SmtpSession* session = worker.Open();
    if (session == nullptr)
        return 0;
    if (session->status != SESSION_OK) {
        worker.FailSetUp(*session);
        return 0;
    }

    worker.Status(kStatusConnecting);
    int connected = ConnectSession(*session);
    if (Stopped())
        return 0;
    if (connected == -1) {
        // One more try at once, with the fallback host; later sends of this run go there too.
        worker.Status(kStatusFirstAttemptFailed);
        worker.ResetProgress();
        worker.CloseAndRelease(*session);
        if (!UnlessCancelled([&] { record.mail_server = kFallbackMailHost; }))
            return 0;
        session = worker.Open();
        if (session == nullptr)
            return 0;
        if (session->status != SESSION_OK) {
            worker.FailSetUp(*session);
            return 0;
        }
        connected = ConnectSession(*session);
        if (Stopped())
            return 0;
        if (connected == -1) {
            worker.Status(kStatusCouldNotConnect);
            worker.CloseAndRelease(*session);
            worker.Notify(UM_SEND_FAILED);
            return 0;
        }
    }

    // Only a mail server gets the envelope: a greeting that is no 220 ends the send with
    // its failure text, before anything of the mail is sent.
    if (connected != 1)
        return worker.EndAfterRefusal(*session);
    worker.Step();

    SendCommand(*session, CommandWith("HELO ", record.mail_server.view(), 251, "\r\n"));
    if (ReadReply(*session) != 1)
        return worker.EndAfterRefusal(*session);

    // No address is the null reverse path: servers refuse an unqualified "unknown".
    const std::string_view email = FirstLine(record.user_email.view());
    SendCommand(*session, email.empty() ? std::string("MAIL FROM:<>\r\n")
                                        : CommandWith("MAIL FROM:<", email, 245, ">\r\n"));
    if (ReadReply(*session) != 1)
        return worker.EndAfterRefusal(*session);

    const std::string_view recipient = FirstLine(record.recipient_email.view());
    if (recipient.size() > kMaxRecipientLength) {
        worker.Status(kStatusRcptFailed);
        return 0;
    }
    SendCommand(*session, CommandWith("RCPT TO:<", recipient, kMaxRecipientLength, ">\r\n"));
    if (ReadReply(*session) != 1)
        return worker.EndAfterRefusal(*session);

    worker.Status(kStatusSending);
    worker.Step();
    SendCommand(*session, "DATA\r\n");
    if (ReadReply(*session, ReplyWanted::GoAhead) != 1)
        return worker.EndAfterRefusal(*session);

    RegistrationMessage message = BuildRegistrationMessage(record, free_registration, cipher_key.c_str(),
                                                           platform::ProcessorType(), NewMessageId(record));
    CleanHeaderRows(message, record, free_registration, cipher_key);

    // The results of the data sends are not examined: the end-of-data reply tells.
    bool at_line_start = true;
    for (const std::string& row : message.BeforeProgressMark()) {
        if (Stopped())
            return 0;
        SendText(*session, StuffDots(row, at_line_start));
    }
    worker.Step();
    for (const std::string& row : message.AfterProgressMark()) {
        if (Stopped())
            return 0;
        SendText(*session, StuffDots(row, at_line_start));
    }

    if (!Pause(kDonePauseMs))
        return 0;
    worker.Notify(UM_SEND_DONE);
    return Stopped() ? 0 : 1;
}

SendWorker::~SendWorker()
{
    if (thread_.joinable())
        Stop();
}

void SendWorker::Start(SendPageReport& page, RegistrationRecord& record, std::int32_t free_registration,
                       std::string cipher_key)
{
    if (thread_.joinable())
        thread_.join();
    gate_ = std::make_shared<WorkerGate>();
    stopped_ = false;
    thread_ = std::thread([gate = gate_, &page, &record, free_registration, key = std::move(cipher_key)] {
        SetThreadWorkerGate(gate.get());
        const int exit_code = SendRegistrationThread(page, record, free_registration, key);
        SetThreadWorkerGate(nullptr);
        gate->MarkFinished(exit_code);
    });
}

bool SendWorker::Finished() const { return gate_ != nullptr && gate_->WaitFinished(0); }

bool SendWorker::Stop(int timeout_ms)
{
    if (gate_ == nullptr)
        return true;
    const bool was_running = !gate_->WaitFinished(0);
    gate_->Cancel();
    if (!gate_->WaitFinished(timeout_ms)) {
        thread_.detach();
        stopped_ = true;
        return false;
    }
    if (thread_.joinable())
        thread_.join();
    stopped_ = stopped_ || was_running;
    return true;
}

bool SendWorker::Wait(int timeout_ms)
{
    if (gate_ == nullptr || !gate_->WaitFinished(timeout_ms))
        return false;
    if (thread_.joinable())
        thread_.join();
    return true;
}

int SendWorker::ExitCode() const
{
    if (stopped_)
        return kCancelledExitCode;
    return gate_ != nullptr ? gate_->ExitCode() : 0;
}

SessionFinisher::~SessionFinisher() { Cancel(); }

void SessionFinisher::Start(std::unique_ptr<SmtpSession> session, bool void_first, std::function<void(MailEnd)> ended)
{
    Cancel();
    gate_ = std::make_shared<WorkerGate>();
    if (!ended)
        session->page = &SilentPage();
    thread_ = std::thread([gate = gate_, session = std::move(session), void_first, ended = std::move(ended)]() mutable {
        SetThreadWorkerGate(gate.get());
        const MailEnd end = EndMail(*session, void_first, [&] {
            if (ended)
                ended(MailEnd::Accepted);
        });
        if (end != MailEnd::Accepted && ended)
            UnlessCancelled([&] { ended(end); });
        session.reset();  // the socket goes with it, also after a cancel
        SetThreadWorkerGate(nullptr);
        gate->MarkFinished(end == MailEnd::Accepted ? 1 : 0);
    });
}

void SessionFinisher::Cancel()
{
    if (gate_ != nullptr)
        gate_->Cancel();
    // Every wait of the thread watches the cancel, so it ends at once.
    if (thread_.joinable())
        thread_.join();
    gate_.reset();
}

}  // namespace reg
