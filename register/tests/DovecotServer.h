#pragma once
// A private Dovecot IMAP server for one test: its own configuration, a
// passwd-file user, a throwaway certificate authority and server certificate
// made with openssl, IMAP over TLS on a free loopback port, and the user's
// Maildir in the test's folder. Stopped and removed afterwards. Under root
// the mail belongs to the unprivileged user nobody.
#include "PostgresCluster.h"  // FreeLoopbackPort, RunCommand
#include "RegisterTestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace regtest {

class DovecotServer {
public:
    static constexpr char kUser[] = "vendor";
    static constexpr char kPassword[] = "imap-secret-42";

    DovecotServer() {
        std::string pattern = (std::filesystem::temp_directory_path() / "regimap-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        ::chmod(dir_.c_str(), 0755);  // the server's own users must reach their sockets
        const std::string log = dir_ + "/openssl.log";
        const std::string d = dir_ + "/";
        const bool certificates =
            RunCommand({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "ca.key",
                        "-out", d + "ca.pem", "-days", "2", "-subj", "/CN=Throwaway test CA"},
                       log) == 0 &&
            RunCommand({"/usr/bin/openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "server.key", "-out",
                        d + "server.csr", "-subj", "/CN=localhost"},
                       log) == 0 &&
            (WriteFile(d + "server.ext", "subjectAltName=DNS:localhost,IP:127.0.0.1\n"), true) &&
            RunCommand({"/usr/bin/openssl", "x509", "-req", "-in", d + "server.csr", "-CA", d + "ca.pem", "-CAkey",
                        d + "ca.key", "-CAcreateserial", "-out", d + "server.pem", "-days", "2", "-extfile",
                        d + "server.ext"},
                       log) == 0;
        if (!certificates) {
            ADD_FAILURE() << "openssl failed:\n" << ReadFile(log);
            return;
        }
        WriteFile(d + "passwd", std::string(kUser) + ":{PLAIN}" + kPassword + "::::::\n");
        for (const char* sub : {"run", "state", "home", "mail"}) std::filesystem::create_directories(d + sub);
        for (const char* sub : {"cur", "new", "tmp"}) std::filesystem::create_directories(maildir() + "/" + sub);
        const bool root = ::geteuid() == 0;
        const std::string uid = root ? "65534" : std::to_string(::getuid());
        const std::string gid = root ? "65534" : std::to_string(::getgid());
        std::string users;
        if (!root) {
            const char* me = ::getenv("USER");
            const std::string name = me ? me : "nobody";
            users = "default_internal_user = " + name + "\ndefault_login_user = " + name + "\n";
        }
        Own();
        for (int attempt = 0; attempt < 5 && !started_; ++attempt) {
            port_ = FreeLoopbackPort();
            WriteFile(d + "dovecot.conf",
                      users +
                      "base_dir = " + d + "run\n"
                      "state_dir = " + d + "state\n"
                      "log_path = " + d + "dovecot.log\n"
                      "protocols = imap\n"
                      "listen = 127.0.0.1\n"
                      "ssl = required\n"
                      "ssl_cert = <" + d + "server.pem\n"
                      "ssl_key = <" + d + "server.key\n"
                      "first_valid_uid = 1\n"
                      "first_valid_gid = 1\n"
                      "mail_location = maildir:" + d + "mail/%u:INDEX=MEMORY\n"
                      "passdb {\n  driver = passwd-file\n  args = " + d + "passwd\n}\n"
                      "userdb {\n  driver = static\n  args = uid=" + uid + " gid=" + gid + " home=" + d + "home/%u\n}\n"
                      "service imap-login {\n  chroot =\n"
                      "  inet_listener imap {\n    port = 0\n  }\n"
                      "  inet_listener imaps {\n    port = " + std::to_string(port_) + "\n    ssl = yes\n  }\n}\n"
                      "service anvil {\n  chroot =\n}\n");
            started_ = RunCommand({"/usr/sbin/dovecot", "-c", d + "dovecot.conf"}, d + "start.log") == 0 &&
                       WaitForPort();
            if (!started_) Stop();
        }
        if (!started_) ADD_FAILURE() << "dovecot did not start:\n" << ReadFile(d + "start.log") << ReadFile(d + "dovecot.log");
    }
    ~DovecotServer() {
        Stop();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    DovecotServer(const DovecotServer&) = delete;
    DovecotServer& operator=(const DovecotServer&) = delete;

    bool ok() const { return started_; }
    int port() const { return port_; }
    std::string caFile() const { return dir_ + "/ca.pem"; }
    std::string maildir() const { return dir_ + "/mail/" + kUser; }
    std::string log() const { return ReadFile(dir_ + "/dovecot.log"); }
    std::string Url(const std::string& mailbox = "INBOX") const {
        return std::string("imaps://") + kUser + "@127.0.0.1:" + std::to_string(port_) + "/" + mailbox;
    }
    std::string configFile() const { return dir_ + "/dovecot.conf"; }

    // Delivers a mail into the Maildir's new/ as a delivery agent would;
    // many at once with `own` false, then Own() once.
    void Deliver(const std::string& name, const std::string& bytes, bool own = true) {
        const std::string tmp = maildir() + "/tmp/" + name;
        WriteFile(tmp, bytes);
        std::filesystem::rename(tmp, maildir() + "/new/" + name);
        if (own) Own();
    }

    // Gives the mail to the mail user (under root, nobody).
    void Own() {
        if (::geteuid() != 0) return;
        for (const auto& sub : {dir_ + "/mail", dir_ + "/home"}) {
            ::chown(sub.c_str(), 65534, 65534);
            for (const auto& entry : std::filesystem::recursive_directory_iterator(sub)) {
                ::chown(entry.path().c_str(), 65534, 65534);
            }
        }
    }

    // Gives the mailbox a new UIDVALIDITY, as a restored or rebuilt mailbox has.
    void Renumber(unsigned long long uidValidity) {
        const int rc = RunCommand({"/usr/bin/doveadm", "-c", configFile(), "mailbox", "update", "-u", kUser,
                                   "--uid-validity", std::to_string(uidValidity), "INBOX"},
                                  dir_ + "/doveadm.log");
        EXPECT_EQ(rc, 0) << ReadFile(dir_ + "/doveadm.log");
    }

private:
    bool WaitForPort() {
        for (int i = 0; i < 300; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<std::uint16_t>(port_));
            const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            ::close(fd);
            if (up) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    void Stop() {
        const std::string pidText = ReadFile(dir_ + "/run/master.pid");
        const pid_t pid = static_cast<pid_t>(std::atol(pidText.c_str()));
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        for (int i = 0; i < 200 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::filesystem::remove(dir_ + "/run/master.pid");
    }

    std::string dir_;
    int port_ = 0;
    bool started_ = false;
};

}  // namespace regtest
