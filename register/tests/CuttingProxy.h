#pragma once
// A TCP forwarder for tests on loopback that can lose the connection on
// purpose, at a byte count the test chooses.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace regtest {

// Forwards one loopback connection at a time to a server and drops both
// ends once `limit` bytes have gone the counted way (never, when 0): a
// connection lost in the middle of a conversation.
class CuttingProxy {
public:
    enum Direction { kClientBytes, kServerBytes };
    CuttingProxy(int serverPort, std::size_t limit, Direction counted)
        : serverPort_(serverPort), limit_(limit), counted_(counted == kClientBytes ? 0 : 1) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "proxy: cannot listen";
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~CuttingProxy() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    int port() const { return port_; }
    std::size_t forwarded() const { return forwarded_; }

private:
    void Serve() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<std::uint16_t>(serverPort_));
            if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) Pump(client, server);
            ::close(server);
            ::close(client);
        }
    }
    void Pump(int client, int server) {
        char buffer[65536];
        while (!stop_) {
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (::poll(p, 2, 100) <= 0) continue;
            for (int i = 0; i < 2; ++i) {
                if ((p[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
                const ssize_t got = ::read(p[i].fd, buffer, sizeof buffer);
                if (got <= 0) return;
                std::size_t send = static_cast<std::size_t>(got);
                if (i == counted_ && limit_ > 0 && forwarded_ + send >= limit_) {
                    send = limit_ - forwarded_;  // part of a message, then the line goes dead
                    if (send > 0 && ::write(p[1 - i].fd, buffer, send) < 0) return;
                    forwarded_ += send;
                    return;
                }
                if (::write(p[1 - i].fd, buffer, send) != static_cast<ssize_t>(send)) return;
                if (i == counted_) forwarded_ += send;
            }
        }
    }
    int serverPort_;
    std::size_t limit_;
    int counted_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> forwarded_{0};
    std::thread thread_;
};

}  // namespace regtest
