#include "register/transport/SmtpSession.h"

#include "register/transport/WorkerGate.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace reg {

namespace {

std::unique_ptr<SmtpSession> g_current_session;

std::mutex g_service_mutex;
std::optional<SmtpServiceOverride> g_service_override;

constexpr std::string_view kQuit = "QUIT\r\n";

bool Cancelled()
{
    WorkerGate* gate = ThreadWorkerGate();
    return gate != nullptr && gate->Cancelled();
}

std::atomic<int> g_reply_timeout_ms{kReplyTimeoutMs};
std::atomic<int> g_end_of_data_timeout_ms{kEndOfDataTimeoutMs};

enum class WaitResult { Ready, TimedOut, Stopped };

using Clock = std::chrono::steady_clock;

Clock::time_point DeadlineIn(int timeout_ms) { return Clock::now() + std::chrono::milliseconds(timeout_ms); }

// Waits for the socket until `deadline` (none: as long as it takes); a cancel of the
// calling worker wakes it at once.
WaitResult WaitForSocket(int fd, short events, std::optional<Clock::time_point> deadline)
{
    WorkerGate* gate = ThreadWorkerGate();
    pollfd fds[2] = {{fd, events, 0}, {gate != nullptr ? gate->WakeFd() : -1, POLLIN, 0}};
    const nfds_t count = gate != nullptr ? 2 : 1;
    for (;;) {
        if (Cancelled())
            return WaitResult::Stopped;
        int wait_ms = -1;
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            wait_ms = static_cast<int>(std::max<long long>(0, left));
        }
        const int n = poll(fds, count, wait_ms);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return WaitResult::Stopped;
        if (count == 2 && fds[1].revents != 0)
            return WaitResult::Stopped;
        if (n == 0)
            return WaitResult::TimedOut;
        // Errors and hang-ups count as ready: the call that follows reports them.
        return WaitResult::Ready;
    }
}

// One receive of at most `size` bytes into `into`, waiting until `deadline`. The number of
// bytes, or 0 when it failed, timed out or the send was cancelled; a failure or time-out
// leaves its fault on the session.
std::size_t ReceiveInto(SmtpSession& session, char* into, std::size_t size, Clock::time_point deadline)
{
    if (session.socket < 0 || session.fault != LinkFault::None)
        return 0;
    for (;;) {
        const WaitResult waited = WaitForSocket(session.socket, POLLIN, deadline);
        if (waited == WaitResult::Stopped)
            return 0;
        if (waited == WaitResult::TimedOut) {
            session.fault = LinkFault::NoAnswer;
            return 0;
        }
        ssize_t n = -1;
        int error = 0;
        if (!UnlessCancelled([&] {
                n = recv(session.socket, into, size, MSG_DONTWAIT);
                error = errno;
            }))
            return 0;
        if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK || error == EINTR))
            continue;
        if (n <= 0) {
            session.fault = LinkFault::Closed;
            return 0;
        }
        return static_cast<std::size_t>(n);
    }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// What reading one whole reply came to.
struct WholeReply {
    bool complete = false;  // false: the fault on the session says why, or the send was cancelled
    int code = 0;           // the code of the last line
};

// Reads one whole reply from the session's inbox, receiving more as it needs: lines up to
// LF (CR LF, or a bare LF), "NNN-" lines until the "NNN " (or bare "NNN") line. The reply
// is bounded in line length, size and time, so a peer that is no mail server cannot hold
// the send. The bytes of a reply that is not yet whole stay in the inbox: a reply cut short
// by a cancel is read on from there. Bytes beyond the reply came unasked.
WholeReply ReadWholeReply(SmtpSession& session, Clock::time_point deadline)
{
    std::size_t line_start = 0;
    std::size_t scanned = 0;
    for (;;) {
        for (; scanned < session.inbox.size(); ++scanned) {
            if (scanned - line_start > kMaxReplyLine || scanned > kMaxReplyBytes) {
                session.fault = LinkFault::NotSmtp;
                return {};
            }
            if (session.inbox[scanned] != '\n')
                continue;
            std::string_view line(session.inbox.data() + line_start, scanned - line_start);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            const bool well_formed = line.size() >= 3 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]) &&
                                     (line.size() == 3 || line[3] == ' ' || line[3] == '-');
            if (!well_formed) {
                session.fault = LinkFault::NotSmtp;
                return {};
            }
            line_start = scanned + 1;
            if (line.size() > 3 && line[3] == '-')
                continue;
            session.reply_length = std::min(line.size(), session.reply.size());
            std::copy_n(line.data(), session.reply_length, session.reply.data());
            const int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
            session.inbox.erase(0, line_start);
            session.awaiting_reply = false;
            if (!session.inbox.empty()) {
                session.fault = LinkFault::NotSmtp;  // more than was asked for
                return {};
            }
            return {true, code};
        }
        if (scanned > kMaxReplyBytes) {
            session.fault = LinkFault::NotSmtp;
            return {};
        }
        char chunk[4096];
        const std::size_t got = ReceiveInto(session, chunk, sizeof chunk, deadline);
        if (got == 0) {
            // Part of a reply and then silence: no mail server answers that way.
            if (session.fault == LinkFault::NoAnswer && !session.inbox.empty())
                session.fault = LinkFault::NotSmtp;
            return {};
        }
        session.inbox.append(chunk, got);
    }
}

// Whether a reply's code is the answer wanted; a refusal (4xx, 5xx) is not, nor is any
// other code, which no mail server gives in that place.
enum class Verdict { Accepted, Refused, Foreign };

Verdict Judge(int code, ReplyWanted wanted)
{
    const int kind = code / 100;
    if (kind == 4 || kind == 5)
        return Verdict::Refused;
    switch (wanted) {
    case ReplyWanted::Greeting:
        return code == 220 ? Verdict::Accepted : Verdict::Foreign;
    case ReplyWanted::GoAhead:
        return kind == 3 ? Verdict::Accepted : Verdict::Foreign;
    case ReplyWanted::Completion:
        break;
    }
    return kind == 2 ? Verdict::Accepted : Verdict::Foreign;
}

// The server's whole answer to the end of the mail.
MailEnd ReadFinalReply(SmtpSession& session)
{
    const WholeReply reply = ReadWholeReply(session, DeadlineIn(EndOfDataTimeoutMs()));
    if (!reply.complete) {
        switch (session.fault) {
        case LinkFault::NoAnswer:
            return MailEnd::NoAnswer;
        case LinkFault::NotSmtp:
            return MailEnd::NotSmtp;
        default:
            return MailEnd::Closed;  // closed, or the send was cancelled
        }
    }
    switch (Judge(reply.code, ReplyWanted::Completion)) {
    case Verdict::Accepted:
        return MailEnd::Accepted;
    case Verdict::Refused:
        return MailEnd::Refused;
    case Verdict::Foreign:
        break;
    }
    session.fault = LinkFault::NotSmtp;
    return MailEnd::NotSmtp;
}

class NoPage final : public SendPageReport {
public:
    void SetStatusText(std::string_view) override {}
    void StepProgress() override {}
    void ResetProgress() override {}
    void Beep() override {}
    void NotifyPage(int) override {}
};

bool ConnectSocket(SmtpSession& session)
{
    int rc = -1;
    int error = 0;
    if (!UnlessCancelled([&] {
            rc = connect(session.socket, reinterpret_cast<const sockaddr*>(&session.server_address),
                         sizeof session.server_address);
            error = errno;
        }))
        return false;
    if (rc == 0)
        return true;
    if (error != EINPROGRESS && error != EINTR)
        return false;
    // The kernel's own connect time-out ends a connect that nobody answers.
    if (WaitForSocket(session.socket, POLLOUT, std::nullopt) != WaitResult::Ready)
        return false;
    int so_error = 0;
    socklen_t length = sizeof so_error;
    if (getsockopt(session.socket, SOL_SOCKET, SO_ERROR, &so_error, &length) != 0)
        return false;
    return so_error == 0;
}

void Status(SmtpSession& session, std::string_view text)
{
    UnlessCancelled([&] { session.page->SetStatusText(text); });
}

void Step(SmtpSession& session)
{
    UnlessCancelled([&] { session.page->StepProgress(); });
}

std::optional<std::uint16_t> LookUpSmtpService()
{
    {
        std::lock_guard lock(g_service_mutex);
        if (g_service_override) {
            if (!g_service_override->known)
                return std::nullopt;
            return htons(g_service_override->port);
        }
    }
    servent entry{};
    servent* result = nullptr;
    char buffer[1024];
    if (getservbyname_r("smtp", "tcp", &entry, buffer, sizeof buffer, &result) != 0 || result == nullptr)
        return std::nullopt;
    return static_cast<std::uint16_t>(result->s_port);
}

std::optional<in_addr> LookUpHost(const char* name)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &list) != 0 || list == nullptr)
        return std::nullopt;
    std::optional<in_addr> first;
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addr != nullptr) {
            first = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr;
            break;
        }
    }
    freeaddrinfo(list);
    return first;
}

}  // namespace

SmtpSession::~SmtpSession()
{
    if (socket >= 0)
        close(socket);
}

void OverrideSmtpService(std::optional<SmtpServiceOverride> service)
{
    std::lock_guard lock(g_service_mutex);
    g_service_override = service;
}

std::unique_ptr<SmtpSession> OpenSession(SendPageReport& page, std::string_view mail_server)
{
    auto session = std::make_unique<SmtpSession>();
    session->page = &page;
    session->status = SESSION_OK;

    session->socket = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (session->socket < 0) {
        session->status = SESSION_NO_SOCKET;
        return session;
    }

    session->server_address.sin_family = AF_INET;
    const std::size_t length = std::min(mail_server.size(), kReplyBufferSize - 1);
    std::copy_n(mail_server.data(), length, session->reply.data());
    session->reply[length] = '\0';
    // A name cut at an embedded NUL is what a C text would be too.
    session->host_entry = LookUpHost(session->reply.data());
    if (!session->host_entry) {
        session->status = SESSION_NO_HOST;
        return session;
    }

    Step(*session);
    session->server_address.sin_addr = *session->host_entry;

    session->service_entry = LookUpSmtpService();
    if (!session->service_entry) {
        session->status = SESSION_NO_SERVICE;
        return session;
    }
    session->server_address.sin_port = *session->service_entry;
    Step(*session);
    return session;
}

int ConnectSession(SmtpSession& session)
{
    Step(session);
    if (!ConnectSocket(session)) {
        Status(session, "Error on connect");
        ShowFailure(session, kCodeConnect);
        return -1;
    }
    Step(session);
    session.awaiting_reply = true;
    return ReadReply(session, ReplyWanted::Greeting) == 1 ? 1 : 0;
}

int ReadReply(SmtpSession& session, ReplyWanted wanted)
{
    const WholeReply reply =
        session.fault == LinkFault::None ? ReadWholeReply(session, DeadlineIn(ReplyTimeoutMs())) : WholeReply{};
    if (!reply.complete) {
        // No reply to accept. A connection that is lost says so; a cancel shows nothing.
        if (session.fault != LinkFault::None)
            ShowFailure(session, FaultCode(session.fault));
        return 0;
    }
    switch (Judge(reply.code, wanted)) {
    case Verdict::Accepted:
        return 1;
    case Verdict::Refused:
        ShowFailure(session, kCodeRefused);
        return 0;
    case Verdict::Foreign:
        break;
    }
    session.fault = LinkFault::NotSmtp;
    ShowFailure(session, kCodeNotSmtp);
    return 0;
}

bool SendCommand(SmtpSession& session, std::string_view line)
{
    if (session.socket < 0 || session.fault != LinkFault::None || session.awaiting_reply)
        return false;
    // Whatever arrived since the last reply was not asked for.
    char chunk[256];
    ssize_t n = -1;
    int error = 0;
    if (!UnlessCancelled([&] {
            n = recv(session.socket, chunk, sizeof chunk, MSG_DONTWAIT);
            error = errno;
        }))
        return false;
    if (n > 0) {
        session.inbox.append(chunk, static_cast<std::size_t>(n));
        session.fault = LinkFault::NotSmtp;
        return false;
    }
    if (n == 0 || (error != EAGAIN && error != EWOULDBLOCK && error != EINTR)) {
        session.fault = LinkFault::Closed;
        return false;
    }
    // A command a cancel kept from going out has no reply to wait for.
    session.awaiting_reply = SendText(session, line);
    return session.awaiting_reply;
}

bool SendText(SmtpSession& session, std::string_view text)
{
    if (session.socket < 0 || session.fault != LinkFault::None)
        return false;
    const auto deadline = DeadlineIn(ReplyTimeoutMs());
    std::size_t sent = 0;
    while (sent < text.size()) {
        const WaitResult waited = WaitForSocket(session.socket, POLLOUT, deadline);
        if (waited == WaitResult::TimedOut)
            session.fault = LinkFault::NoAnswer;  // the server takes nothing more
        if (waited != WaitResult::Ready)
            return false;
        ssize_t n = -1;
        int error = 0;
        // MSG_NOSIGNAL: a server that hung up must not end the program with SIGPIPE.
        if (!UnlessCancelled([&] {
                n = send(session.socket, text.data() + sent, text.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
                error = errno;
            }))
            return false;
        if (n < 0) {
            if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR)
                continue;
            session.fault = LinkFault::Closed;
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

int QuitSession(SmtpSession& session)
{
    std::copy(kQuit.begin(), kQuit.end(), session.reply.begin());
    session.reply[kQuit.size()] = '\0';
    // The answer is not examined; it is read whole, for a server that waits to be heard out.
    if (SendText(session, kQuit))
        ReadWholeReply(session, DeadlineIn(std::min(kQuitTimeoutMs, ReplyTimeoutMs())));
    return 1;
}

void CloseSession(SmtpSession& session)
{
    int result = 0;
    if (!UnlessCancelled([&] {
            result = close(session.socket);
            session.socket = -1;
        }))
        return;
    if (result != 0)
        ShowFailure(session, kCodeDisconnect);
}

void ShowFailure(SmtpSession& session, std::string_view code)
{
    std::string text(kFailurePrefix);
    text += code;
    Status(session, text);
}

SmtpSession* CurrentSession() { return g_current_session.get(); }

void SetCurrentSession(std::unique_ptr<SmtpSession> session) { g_current_session = std::move(session); }

void ReleaseSession(SmtpSession* session)
{
    if (session != nullptr && session == g_current_session.get())
        g_current_session.reset();
}

std::unique_ptr<SmtpSession> TakeCurrentSession() { return std::move(g_current_session); }

std::string_view FaultCode(LinkFault fault)
{
    switch (fault) {
    case LinkFault::NoAnswer:
        return kCodeNoAnswer;
    case LinkFault::Closed:
        return kCodeClosed;
    case LinkFault::NotSmtp:
        return kCodeNotSmtp;
    case LinkFault::None:
        break;
    }
    return {};
}

int ReplyTimeoutMs() { return g_reply_timeout_ms.load(); }

void OverrideReplyTimeout(std::optional<int> timeout_ms) { g_reply_timeout_ms = timeout_ms.value_or(kReplyTimeoutMs); }

int EndOfDataTimeoutMs() { return g_end_of_data_timeout_ms.load(); }

void OverrideEndOfDataTimeout(std::optional<int> timeout_ms)
{
    g_end_of_data_timeout_ms = timeout_ms.value_or(kEndOfDataTimeoutMs);
}

SendPageReport& SilentPage()
{
    static NoPage page;
    return page;
}

MailEnd EndMail(SmtpSession& session, bool void_first, const std::function<void()>& accepted)
{
    // A worker stopped between a command and its reply leaves that reply to be heard out
    // first: nothing goes to the server before it.
    if (session.awaiting_reply && session.fault == LinkFault::None)
        ReadWholeReply(session, DeadlineIn(ReplyTimeoutMs()));
    // The results of these two sends are not examined: the answer, or its absence, tells.
    if (void_first)
        SendText(session, kVoidLine);
    SendText(session, kEndOfData);
    const MailEnd end = ReadFinalReply(session);
    if (end == MailEnd::Accepted) {
        if (accepted)
            UnlessCancelled(accepted);
        // The mail is the server's now: whatever QUIT and the close bring is not shown.
        session.page = &SilentPage();
        QuitSession(session);
        CloseSession(session);
        return end;
    }
    if (!Cancelled())
        ShowFailure(session, end == MailEnd::Refused ? kCodeRefused : FaultCode(session.fault));
    CloseSession(session);
    return end;
}

MailEnd FinishSession()
{
    std::unique_ptr<SmtpSession> session = TakeCurrentSession();
    if (session == nullptr)
        return MailEnd::Accepted;
    return EndMail(*session, false);
}

}  // namespace reg
