#include "register/transport/SmtpSession.h"

#include "register/transport/WorkerGate.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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

// The worker waits as long as the network takes (a cancel wakes it); the page's thread
// waits a bounded time.
int WaitLimitMs() { return ThreadWorkerGate() != nullptr ? -1 : kPageReplyTimeoutMs; }

enum class WaitResult { Ready, Stopped };

WaitResult WaitForSocket(int fd, short events)
{
    WorkerGate* gate = ThreadWorkerGate();
    pollfd fds[2] = {{fd, events, 0}, {gate != nullptr ? gate->WakeFd() : -1, POLLIN, 0}};
    const nfds_t count = gate != nullptr ? 2 : 1;
    for (;;) {
        if (Cancelled())
            return WaitResult::Stopped;
        const int n = poll(fds, count, WaitLimitMs());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return WaitResult::Stopped;
        if (count == 2 && fds[1].revents != 0)
            return WaitResult::Stopped;
        // Errors and hang-ups count as ready: the call that follows reports them.
        return WaitResult::Ready;
    }
}

// One receive of at most 256 bytes into the reply buffer. False when it failed, brought no
// bytes, or the send was cancelled.
bool ReceiveOnce(SmtpSession& session)
{
    session.reply_length = 0;
    if (session.socket < 0)
        return false;
    for (;;) {
        if (WaitForSocket(session.socket, POLLIN) != WaitResult::Ready)
            return false;
        ssize_t n = -1;
        int error = 0;
        if (!UnlessCancelled([&] {
                n = recv(session.socket, session.reply.data(), session.reply.size(), MSG_DONTWAIT);
                error = errno;
            }))
            return false;
        if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK || error == EINTR))
            continue;
        if (n <= 0)
            return false;
        session.reply_length = static_cast<std::size_t>(n);
        return true;
    }
}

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
    if (WaitForSocket(session.socket, POLLOUT) != WaitResult::Ready)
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
    return ReadReply(session) == 1 ? 1 : 0;
}

int ReadReply(SmtpSession& session)
{
    // A receive that fails or brings nothing is a refusal: there is no reply to accept.
    if (!ReceiveOnce(session)) {
        ShowFailure(session, kCodeRefused);
        return 0;
    }
    const char first = session.reply[0];
    if (first == '4' || first == '5') {
        ShowFailure(session, kCodeRefused);
        return 0;
    }
    return 1;
}

bool SendText(SmtpSession& session, std::string_view text)
{
    if (session.socket < 0)
        return false;
    std::size_t sent = 0;
    while (sent < text.size()) {
        if (WaitForSocket(session.socket, POLLOUT) != WaitResult::Ready)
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
    SendText(session, kQuit);
    ReceiveOnce(session);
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

void FinishSession()
{
    SmtpSession* session = CurrentSession();
    if (session == nullptr)
        return;
    SendText(*session, kEndOfData);
    if (ReadReply(*session) != 1)
        return;
    QuitSession(*session);
    CloseSession(*session);
    ReleaseSession(session);
}

}  // namespace reg
