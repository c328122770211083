#pragma once

// A throwaway certificate authority made by openssl for one test run, server certificates it
// signed, and Debian's aiosmtpd speaking STARTTLS or TLS from the first byte (with AUTH when
// given a user) as a child process on 127.0.0.1.

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "SmtpAiosmtpdPeer.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace tlstest {

namespace fs = std::filesystem;

// A certificate authority of this test alone, and server certificates it signed.
class Certificates {
public:
    Certificates()
    {
        std::string pattern = (fs::temp_directory_path() / "smtp-tls-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp");
        dir_ = pattern;
        Run("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=Throwaway-Test-CA"
            " -keyout " + Path("ca.key") + " -out " + Path("ca.pem"));
        Sign("localhost", "DNS:localhost,IP:127.0.0.1,IP:::1");
        Sign("other", "DNS:other.example");
        // Signed by nobody the client trusts.
        Run("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=localhost"
            " -addext subjectAltName=DNS:localhost -keyout " + Path("self.key") + " -out " + Path("self.pem"));
    }
    ~Certificates() { fs::remove_all(dir_); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    bool Ready() const { return fs::exists(dir_ / "ca.pem") && fs::exists(dir_ / "other.pem") && fs::exists(dir_ / "self.pem"); }

private:
    void Sign(const std::string& name, const std::string& names)
    {
        std::ofstream(Path(name + ".ext")) << "subjectAltName=" << names << "\n";
        Run("req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=" + name + " -keyout " +
            Path(name + ".key") + " -out " + Path(name + ".csr"));
        Run("x509 -req -days 2 -in " + Path(name + ".csr") + " -CA " + Path("ca.pem") + " -CAkey " + Path("ca.key") +
            " -CAcreateserial -extfile " + Path(name + ".ext") + " -out " + Path(name + ".pem"));
    }
    void Run(const std::string& arguments) const
    {
        const std::string command = "/usr/bin/openssl " + arguments + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "failed: %s\n", command.c_str());
    }
    fs::path dir_;
};

// aiosmtpd with TLS, as a child process; mails land in `folder`.
class TlsPeer : public AiosmtpdPeer {
public:
    TlsPeer(const fs::path& folder, const char* mode, const std::string& cert, const std::string& key,
            const std::string& user = {}, const std::string& password = {})
        : AiosmtpdPeer(folder, "aiosmtpd_tls.py", TlsArgs(mode, cert, key, user, password))
    {
    }

private:
    static std::vector<std::string> TlsArgs(const char* mode, const std::string& cert, const std::string& key,
                                            const std::string& user, const std::string& password)
    {
        std::vector<std::string> args = {mode, cert, key};
        if (!user.empty()) {
            args.push_back(user);
            args.push_back(password);
        }
        return args;
    }
};

}  // namespace tlstest
