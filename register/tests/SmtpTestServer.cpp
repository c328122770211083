/*
 * Runs a loopback SMTP peer on its own thread for one client connection. Builder calls append
 * steps to `script_`, and `Start` launches `Run`, which accepts one client and walks the steps in
 * order, sending replies and consuming command lines or data blocks. `Fill` copies every received
 * byte into `received_`. The test thread reads results and waits on `changed_` under `mutex_`. The
 * script must be complete before `Start`, since `Run` iterates `script_` without the lock.
 */
#include "SmtpTestServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

ScriptedSmtpServer::ScriptedSmtpServer()
{
    // The read end of this pipe sits in every `poll` set, so the destructor's single written byte
    // ends any wait the server thread is in.
    if (pipe2(stop_pipe_, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; `getsockname` below reads the chosen one back for
    // `Port()`.
    address.sin_port = 0;
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listen_fd_, 4) != 0)
        throw std::runtime_error("bind/listen");
    socklen_t length = sizeof address;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
}

ScriptedSmtpServer::~ScriptedSmtpServer()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Setting `released_` as well lets a thread parked at a Stall step leave its wait, so the
        // join below can finish.
        released_ = true;
    }
    changed_.notify_all();
    [[maybe_unused]] ssize_t ignored = write(stop_pipe_[1], "x", 1);
    if (thread_.joinable())
        thread_.join();
    // `conn_fd_` is still -1 here if no client connected or a Close step already closed it.
    for (int fd : {listen_fd_, conn_fd_, stop_pipe_[0], stop_pipe_[1]})
        if (fd >= 0)
            close(fd);
}

ScriptedSmtpServer& ScriptedSmtpServer::Reply(std::string text)
{
    script_.push_back({Action::Send, {std::move(text)}});
    return *this;
}

ScriptedSmtpServer& ScriptedSmtpServer::ReplyInPieces(std::vector<std::string> pieces, int gap_ms)
{
    script_.push_back({Action::SendPieces, std::move(pieces), gap_ms});
    return *this;
}

ScriptedSmtpServer& ScriptedSmtpServer::ExpectLine()
{
    script_.push_back({Action::Line, {}});
    return *this;
}

ScriptedSmtpServer& ScriptedSmtpServer::ExpectData()
{
    script_.push_back({Action::Data, {}});
    return *this;
}

ScriptedSmtpServer& ScriptedSmtpServer::Stall()
{
    script_.push_back({Action::StallUntilReleased, {}});
    return *this;
}

ScriptedSmtpServer& ScriptedSmtpServer::CloseConnection()
{
    script_.push_back({Action::Close, {}});
    return *this;
}

ScriptedSmtpServer& ScriptedSmtpServer::Flood(std::string line)
{
    script_.push_back({Action::SendForever, {std::move(line)}});
    return *this;
}

ScriptedSmtpServer& ScriptedSmtpServer::Envelope(const std::string& helo, const std::string& mail,
                                                 const std::string& rcpt, const std::string& data)
{
    // The greeting, then four command and reply pairs: HELO or EHLO, MAIL, RCPT and DATA.
    Reply(kGreeting);
    ExpectLine().Reply(helo);
    ExpectLine().Reply(mail);
    ExpectLine().Reply(rcpt);
    return ExpectLine().Reply(data);
}

ScriptedSmtpServer& ScriptedSmtpServer::DataAndQuit(const std::string& end)
{
    ExpectData().Reply(end);
    return ExpectLine().Reply("221 bye\r\n");
}

void ScriptedSmtpServer::Start()
{
    thread_ = std::thread([this] { Run(); });
}

void ScriptedSmtpServer::Release()
{
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    changed_.notify_all();
}

std::string ScriptedSmtpServer::Received()
{
    std::lock_guard lock(mutex_);
    return received_;
}

bool ScriptedSmtpServer::ClientClosed()
{
    std::lock_guard lock(mutex_);
    return client_closed_;
}

bool ScriptedSmtpServer::WaitClientClosed(int timeout_ms)
{
    std::unique_lock lock(mutex_);
    // With a predicate, `wait_for` returns the predicate's value, so false means the time ran out
    // with `client_closed_` still unset.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return client_closed_; });
}

bool ScriptedSmtpServer::WaitStalled(int timeout_ms)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return stalled_; });
}

bool ScriptedSmtpServer::Stalled()
{
    std::lock_guard lock(mutex_);
    return stalled_;
}

void ScriptedSmtpServer::SendUntilClosed(const std::string& text)
{
    // Sends `text` cyclically. `MSG_DONTWAIT` turns a full send buffer into EAGAIN and a return to
    // `poll`, where the stop pipe can still end the loop.
    pollfd fds[2] = {{conn_fd_, POLLOUT, 0}, {stop_pipe_[0], POLLIN, 0}};
    std::size_t at = 0;
    for (;;) {
        if (poll(fds, 2, -1) < 0)
            continue;
        // Stops on the stop signal or when the client hangs up or errors.
        if (fds[1].revents != 0 || (fds[0].revents & (POLLERR | POLLHUP)) != 0)
            return;
        const ssize_t n = send(conn_fd_, text.data() + at, text.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return;
        // Wraps the offset to keep cycling. For example, with a 10-byte text, at 7 and 5 bytes
        // sent, the next send starts at 2.
        at = (at + static_cast<std::size_t>(n)) % text.size();
    }
}

bool ScriptedSmtpServer::SpokeOutOfTurn()
{
    std::lock_guard lock(mutex_);
    return out_of_turn_;
}

std::vector<std::string> ScriptedSmtpServer::Bytes(const std::string& text)
{
    std::vector<std::string> bytes;
    for (char c : text)
        bytes.emplace_back(1, c);
    return bytes;
}

void ScriptedSmtpServer::CheckQuiet()
{
    char byte;
    // Leftover bytes in `pending_`, or a byte waiting on the socket, mean the client spoke before
    // the reply. `MSG_PEEK` leaves that byte for a later `ReadUntil`.
    const bool waiting = !pending_.empty() || recv(conn_fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
    if (waiting) {
        std::lock_guard lock(mutex_);
        out_of_turn_ = true;
    }
}

bool ScriptedSmtpServer::Fill()
{
    pollfd fds[2] = {{conn_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    for (;;) {
        const int n = poll(fds, 2, -1);
        if (n < 0)
            continue;
        if (fds[1].revents != 0)
            return false;
        char buffer[4096];
        // Only one `recv` per call; 0 means the client closed its end.
        const ssize_t got = recv(conn_fd_, buffer, sizeof buffer, 0);
        if (got <= 0)
            return false;
        pending_.append(buffer, static_cast<std::size_t>(got));
        // `pending_` is touched only by the server thread, but `received_` is also read by
        // `Received()` on the test thread, hence the lock.
        std::lock_guard lock(mutex_);
        received_.append(buffer, static_cast<std::size_t>(got));
        return true;
    }
}

bool ScriptedSmtpServer::ReadUntil(const std::string& marker)
{
    for (;;) {
        const auto at = pending_.find(marker);
        if (at != std::string::npos) {
            // Erases only through the marker; any later bytes stay pending, and the next
            // `CheckQuiet` reports them as out of turn.
            pending_.erase(0, at + marker.size());
            return true;
        }
        if (!Fill())
            return false;
    }
}

bool ScriptedSmtpServer::SendAll(const std::string& text)
{
    std::size_t sent = 0;
    while (sent < text.size()) {
        // A blocking send; `MSG_NOSIGNAL` makes a closed peer return an error rather than raise
        // SIGPIPE.
        const ssize_t n = send(conn_fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

void ScriptedSmtpServer::Run()
{
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    // Retries `poll` when it fails, for example on EINTR.
    while (poll(fds, 2, -1) < 0) {
    }
    if (fds[1].revents != 0)
        return;
    // Exactly one connection is accepted; later connects stay in the listen backlog.
    conn_fd_ = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn_fd_ < 0)
        return;

    bool open = true;
    for (const Action& action : script_) {
        if (!open)
            break;
        switch (action.kind) {
        case Action::Send:
            CheckQuiet();
            SendAll(action.texts.front());
            break;
        case Action::SendPieces:
            for (std::size_t i = 0; i < action.texts.size(); ++i) {
                // The pause comes only between pieces, not before the first one.
                if (i != 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(action.gap_ms));
                CheckQuiet();
                SendAll(action.texts[i]);
            }
            break;
        case Action::Line:
            open = ReadUntil("\r\n");
            break;
        case Action::Data:
            open = ReadUntil("\r\n.\r\n");
            break;
        case Action::StallUntilReleased: {
            std::unique_lock lock(mutex_);
            stalled_ = true;
            changed_.notify_all();
            // `released_` is never reset, so after one `Release`, any later Stall step passes at
            // once.
            changed_.wait(lock, [this] { return released_; });
            stalled_ = false;
            break;
        }
        case Action::SendForever:
            SendUntilClosed(action.texts.front());
            break;
        case Action::Close:
            // Unread data makes the close a reset, as a server that dies mid-transfer does.
            close(conn_fd_);
            conn_fd_ = -1;
            open = false;
            break;
        }
    }
    // Keep recording until the client closes (or the test ends).
    while (open && Fill()) {
    }
    std::lock_guard lock(mutex_);
    client_closed_ = true;
    changed_.notify_all();
}
