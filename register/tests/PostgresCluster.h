#pragma once
// A private PostgreSQL 15 cluster for one test: made with initdb in a folder
// of its own, listening on a free loopback port and on a socket in that
// folder, stopped and removed afterwards. PostgreSQL refuses to run as root,
// so under root the cluster runs as the unprivileged user nobody.
#include "RegisterTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace regtest {

inline constexpr char kPostgresBin[] = "/usr/lib/postgresql/15/bin/";

// A loopback port nobody listens on at the moment.
inline int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

// Runs `argv` (as nobody when `unprivileged` and we are root) with its output
// into `logPath`; the exit status, or -1.
inline int RunCommand(std::vector<std::string> argv, const std::string& logPath, bool unprivileged = false,
                      const std::vector<std::string>& extraEnv = {}) {
    if (unprivileged && ::geteuid() == 0) {
        argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, "/tmp");
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> envStore;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry = *e;
        if (entry.starts_with("PG") || entry.starts_with("LC_") || entry.starts_with("LANG=")) continue;
        envStore.emplace_back(entry);
    }
    envStore.emplace_back("LC_ALL=C");
    envStore.insert(envStore.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class PostgresCluster {
public:
    static constexpr char kUser[] = "vendor";
    static constexpr char kPassword[] = "vendors own secret";

    PostgresCluster() {
        std::string pattern = (std::filesystem::temp_directory_path() / "regpg-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        if (::geteuid() == 0 && ::chown(dir_.c_str(), 65534, 65534) != 0) throw std::runtime_error("chown failed");
        log_ = dir_ + "/commands.log";
        const int init = RunCommand({std::string(kPostgresBin) + "initdb", "-D", dir_ + "/data", "-U", "postgres",
                                     "--auth-local=trust", "--auth-host=scram-sha-256", "-E", "UTF8",
                                     "--locale=C", "--no-sync"},
                                    log_, true);
        if (init != 0) {
            ADD_FAILURE() << "initdb failed:\n" << ReadFile(log_);
            return;
        }
        // A port can be taken between the probe and the start: try a few.
        for (int attempt = 0; attempt < 5 && !started_; ++attempt) {
            port_ = FreeLoopbackPort();
            const std::string options = "-c listen_addresses=127.0.0.1 -p " + std::to_string(port_) + " -k " + dir_ +
                                        " -c fsync=off -c shared_buffers=16MB -c max_connections=40";
            started_ = RunCommand({std::string(kPostgresBin) + "pg_ctl", "-D", dir_ + "/data", "-l",
                                   dir_ + "/server.log", "-w", "-t", "120", "-o", options, "start"},
                                  log_, true) == 0;
        }
        if (!started_) {
            ADD_FAILURE() << "the server did not start:\n" << ReadFile(log_) << ReadFile(dir_ + "/server.log");
            return;
        }
        Sql("postgres", "CREATE ROLE vendor LOGIN PASSWORD '" + std::string(kPassword) + "'");
    }
    ~PostgresCluster() {
        if (started_) {
            RunCommand({std::string(kPostgresBin) + "pg_ctl", "-D", dir_ + "/data", "-m", "immediate", "-w", "stop"},
                       log_, true);
        }
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    bool ok() const { return started_; }
    int port() const { return port_; }

    // A new database that the vendor owns.
    void CreateDatabase(const std::string& name) {
        Sql("postgres", "CREATE DATABASE " + name + " OWNER vendor");
    }

    // The ledger's URL for the tool, without a password.
    std::string Url(const std::string& database, int port = 0) const {
        return "postgresql://vendor@127.0.0.1:" + std::to_string(port ? port : port_) + "/" + database;
    }

    // Runs SQL as the superuser over the cluster's socket; the output rows,
    // unaligned, one a line.
    std::string Sql(const std::string& database, const std::string& sql) {
        const std::string out = dir_ + "/psql.out";
        std::filesystem::remove(out);
        const int rc = RunCommand({std::string(kPostgresBin) + "psql", "-X", "-q", "-t", "-A", "-v", "ON_ERROR_STOP=1",
                                   "-h", dir_, "-p", std::to_string(port_), "-U", "postgres", "-d", database, "-c", sql},
                                  out, false);
        const std::string text = ReadFile(out);
        EXPECT_EQ(rc, 0) << sql << "\n" << text;
        return text;
    }

private:
    std::string dir_;
    std::string log_;
    int port_ = 0;
    bool started_ = false;
};

}  // namespace regtest
