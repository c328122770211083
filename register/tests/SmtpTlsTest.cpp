// Encryption, login and every address: the send against aiosmtpd speaking STARTTLS, TLS from
// the first byte and AUTH (with a throwaway certificate authority made by openssl here), and
// against the scripted server where a peer misbehaves on purpose.

#include "SmtpRecordingPage.h"
#include "SmtpTestServer.h"
#include "SmtpTlsPeer.h"

#include "register/core/RegisterConfig.h"
#include "register/transport/SendRegistrationThread.h"
#include "register/transport/SmtpSession.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>


#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace reg;
using namespace tlstest;
namespace fs = std::filesystem;

namespace {

const std::string kKey = kBuiltInCipherKey;

std::string ReadAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string ReadWhenThere(const fs::path& file)
{
    for (int i = 0; i < 200 && !fs::exists(file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return ReadAll(file);
}

RegistrationRecord MakeRecord(const char* server)
{
    RegistrationRecord record;
    record.mail_server = server;
    record.user_name = "Grace Hopper";
    record.user_email = "grace@example.org";
    record.card_type = "VISA";
    record.card_number = "4111111111111111";
    record.product = "Scrivel";
    record.recipient_email = "registrations@vendor.example";
    return record;
}

class SmtpTls : public ::testing::Test {
protected:
    static void SetUpTestSuite() { certificates = new Certificates; }
    static void TearDownTestSuite()
    {
        delete certificates;
        certificates = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(certificates->Ready());
        OverrideTrustedCertificates(certificates->Path("ca.pem"));
        std::string pattern = (fs::temp_directory_path() / "smtp-mail-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override
    {
        SetCurrentSession(nullptr);
        OverrideTrustedCertificates(std::nullopt);
        OverrideSmtpService(std::nullopt);
        OverrideHostAddresses(std::nullopt);
        fs::remove_all(folder);
    }

    // One send through to the server's answer to the end of the mail.
    int Send(RegistrationRecord& record, const OutgoingServer& setting, const std::string& password = {})
    {
        const int sent = SendRegistrationThread(page, record, 0, kKey, SendOptions{setting, password});
        if (sent == 1)
            ended = FinishSession();
        return sent;
    }

    static inline Certificates* certificates = nullptr;
    fs::path folder;
    RecordingPage page;
    MailEnd ended = MailEnd::NotSmtp;
};

TEST_F(SmtpTls, StartTlsOnPort25WithoutLoginEncryptsEvenUnverified)
{
    TlsPeer peer(folder, "starttls", certificates->Path("self.pem"), certificates->Path("self.key"));
    ASSERT_GT(peer.Port(), 0);
    // The plain setting: the designed "smtp" service, here the peer's port.
    OverrideSmtpService(SmtpServiceOverride{true, peer.Port()});
    RegistrationRecord record = MakeRecord("localhost");
    ASSERT_EQ(Send(record, OutgoingServer{}), 1) << page.LastStatus();
    EXPECT_EQ(ended, MailEnd::Accepted);
    EXPECT_NE(ReadWhenThere(folder / "mail-1.eml").find("Grace Hopper"), std::string::npos);
    EXPECT_EQ(ReadAll(folder / "envelope-1.txt"),
              "FROM grace@example.org\nTO registrations@vendor.example\nTLS yes\nLOGIN -\n");
}

TEST_F(SmtpTls, SubmissionWithLoginInsideStartTls)
{
    TlsPeer peer(folder, "starttls", certificates->Path("localhost.pem"), certificates->Path("localhost.key"), "grace",
                 "pa55 w\xC3\xB6rd");
    ASSERT_GT(peer.Port(), 0);
    const OutgoingServer setting{peer.Port(), MailSecurity::StartTls, "grace"};

    RegistrationRecord record = MakeRecord("localhost");
    ASSERT_EQ(Send(record, setting, "pa55 w\xC3\xB6rd"), 1) << page.LastStatus();
    EXPECT_EQ(ended, MailEnd::Accepted);
    EXPECT_EQ(ReadWhenThere(folder / "envelope-1.txt"),
              "FROM grace@example.org\nTO registrations@vendor.example\nTLS yes\nLOGIN grace\n");
    for (const std::string& status : page.Statuses())
        EXPECT_EQ(status.find("pa55"), std::string::npos);

    // A wrong password: its own failure text, the send has failed, nothing was mailed.
    RecordingPage refused_page;
    RegistrationRecord again = MakeRecord("localhost");
    EXPECT_EQ(SendRegistrationThread(refused_page, again, 0, kKey, SendOptions{setting, "wrong"}), 0);
    EXPECT_EQ(refused_page.LastStatus(), std::string(kFailurePrefix) + std::string(kCodeLoginRefused));
    EXPECT_EQ(refused_page.Messages(), std::vector<int>{UM_SEND_FAILED});
    EXPECT_EQ(CurrentSession(), nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(fs::exists(folder / "mail-2.eml"));
}

TEST_F(SmtpTls, TlsFromTheFirstByte)
{
    TlsPeer peer(folder, "tls", certificates->Path("localhost.pem"), certificates->Path("localhost.key"));
    ASSERT_GT(peer.Port(), 0);
    RegistrationRecord record = MakeRecord("localhost");
    ASSERT_EQ(Send(record, OutgoingServer{peer.Port(), MailSecurity::Tls, ""}), 1) << page.LastStatus();
    EXPECT_EQ(ended, MailEnd::Accepted);
    EXPECT_EQ(ReadWhenThere(folder / "envelope-1.txt"),
              "FROM grace@example.org\nTO registrations@vendor.example\nTLS yes\nLOGIN -\n");
}

// A certificate that does not name the server, or that nobody trusted signed: with a
// login or a setting that asks for TLS, the send stops before anything of the mail.
TEST_F(SmtpTls, UntrustedCertificateStopsTheSend)
{
    struct Case {
        const char* name;
        const char* cert;
        const char* mode;
        MailSecurity security;
    };
    for (const Case& c : {Case{"another name on 587", "other", "starttls", MailSecurity::StartTls},
                          Case{"self-signed on 465", "self", "tls", MailSecurity::Tls}}) {
        SCOPED_TRACE(c.name);
        TlsPeer peer(folder, c.mode, certificates->Path(std::string(c.cert) + ".pem"),
                     certificates->Path(std::string(c.cert) + ".key"), "grace", "secret");
        ASSERT_GT(peer.Port(), 0);
        RecordingPage fresh;
        RegistrationRecord record = MakeRecord("localhost");
        EXPECT_EQ(SendRegistrationThread(fresh, record, 0, kKey,
                                         SendOptions{OutgoingServer{peer.Port(), c.security, "grace"}, "secret"}),
                  0);
        EXPECT_EQ(fresh.LastStatus(), std::string(kFailurePrefix) + std::string(kCodeNotTrusted));
        EXPECT_EQ(fresh.Messages(), std::vector<int>{UM_SEND_FAILED});
        EXPECT_EQ(CurrentSession(), nullptr);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(fs::exists(folder / "mail-1.eml"));
}

// Peers that offer encryption and then do not give it, or do not offer it to a setting that
// asks for it: no login and no mail in clear text.
TEST_F(SmtpTls, NoClearTextWhenEncryptionFails)
{
    struct Case {
        const char* name;
        std::function<void(ScriptedSmtpServer&)> script;
        OutgoingServer setting;
        std::string received;  // all the server gets
    };
    const std::string ehlo = "250-peer.test\r\n250-AUTH PLAIN LOGIN\r\n250 STARTTLS\r\n";
    const std::vector<Case> cases = {
        {"STARTTLS refused",
         [&](auto& s) {
             s.Reply(ScriptedSmtpServer::kGreeting).ExpectLine().Reply(ehlo).ExpectLine().Reply("454 4.7.0 TLS not available\r\n");
         },
         OutgoingServer{}, "EHLO 127.0.0.1\r\nSTARTTLS\r\n"},
        {"handshake broken",
         [&](auto& s) {
             s.Reply(ScriptedSmtpServer::kGreeting).ExpectLine().Reply(ehlo).ExpectLine().Reply("220 go ahead\r\n");
             s.Reply("this is no TLS at all\r\n").CloseConnection();
         },
         OutgoingServer{0, MailSecurity::None, "grace"}, "EHLO 127.0.0.1\r\nSTARTTLS\r\n"},
        {"TLS asked, not offered",
         [](auto& s) {
             s.Reply(ScriptedSmtpServer::kGreeting).ExpectLine().Reply("250-peer.test\r\n250 AUTH PLAIN\r\n");
         },
         OutgoingServer{0, MailSecurity::StartTls, ""}, "EHLO 127.0.0.1\r\n"},
        {"login without TLS on offer",
         [](auto& s) {
             s.Reply(ScriptedSmtpServer::kGreeting).ExpectLine().Reply("250-peer.test\r\n250 AUTH PLAIN LOGIN\r\n");
         },
         OutgoingServer{0, MailSecurity::None, "grace"}, "EHLO 127.0.0.1\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSmtpServer server;
        c.script(server);
        server.Start();
        OutgoingServer setting = c.setting;
        setting.port = server.Port();
        RecordingPage fresh;
        RegistrationRecord record = MakeRecord("127.0.0.1");
        EXPECT_EQ(SendRegistrationThread(fresh, record, 0, kKey, SendOptions{setting, "secret"}), 0);
        EXPECT_EQ(fresh.LastStatus(), std::string(kFailurePrefix) + std::string(kCodeNoEncryption));
        EXPECT_EQ(fresh.Messages(), std::vector<int>{UM_SEND_FAILED});
        ASSERT_TRUE(server.WaitClientClosed(10000));
        EXPECT_EQ(server.Received(), c.received);
    }
}

// Cancel stops the send at once in the handshake, the new stage a server can stall in.
TEST_F(SmtpTls, CancelDuringTheHandshakeStopsAtOnce)
{
    ScriptedSmtpServer server;
    server.Reply(ScriptedSmtpServer::kGreeting).ExpectLine().Reply("250-peer.test\r\n250 STARTTLS\r\n");
    server.ExpectLine().Reply("220 go ahead\r\n").Stall();
    server.Start();
    RegistrationRecord record = MakeRecord("127.0.0.1");
    SendWorker worker;
    worker.Start(page, record, 0, kKey, SendOptions{OutgoingServer{server.Port(), MailSecurity::StartTls, "grace"}, "pw"});
    ASSERT_TRUE(server.WaitStalled(10000));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(worker.Stop(5000));
    // Generous: a worker stuck in the handshake would take the whole reply time-out (60 s).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(worker.ExitCode(), SendWorker::kCancelledExitCode);
    EXPECT_TRUE(page.Messages().empty());
    server.Release();
    EXPECT_EQ(server.Received().substr(0, 27), "EHLO 127.0.0.1\r\nSTARTTLS\r\n");
}

// Holds `address`:`port` without listening, so that a connect there is refused and no other
// process can take it meanwhile. -1 when it cannot be had.
int HoldRefusing(const std::string& address, std::uint16_t port)
{
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (address.find(':') != std::string::npos) {
        auto* six = reinterpret_cast<sockaddr_in6*>(&storage);
        six->sin6_family = AF_INET6;
        six->sin6_port = htons(port);
        inet_pton(AF_INET6, address.c_str(), &six->sin6_addr);
        length = sizeof *six;
    } else {
        auto* four = reinterpret_cast<sockaddr_in*>(&storage);
        four->sin_family = AF_INET;
        four->sin_port = htons(port);
        inet_pton(AF_INET, address.c_str(), &four->sin_addr);
        length = sizeof *four;
    }
    const int fd = socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    if (storage.ss_family == AF_INET6)
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Every address of the name in the resolver's order: an IPv6 one alone, and a first one
// that refuses before a second that accepts.
TEST_F(SmtpTls, EveryAddressIsTried)
{
    struct Case {
        const char* name;
        bool server_on_ipv6;
        std::vector<std::string> addresses;  // what the name resolves to; all but the last refuse
    };
    for (const Case& c : {Case{"IPv6 only", true, {"::1"}}, Case{"IPv6 refuses, IPv4 accepts", false, {"::1", "127.0.0.1"}},
                          Case{"IPv4 refuses, IPv6 accepts", true, {"127.0.0.1", "::1"}}}) {
        SCOPED_TRACE(c.name);
        ScriptedSmtpServer server(c.server_on_ipv6);
        server.Envelope().DataAndQuit();
        server.Start();
        std::vector<int> held;
        for (std::size_t i = 0; i + 1 < c.addresses.size(); ++i) {
            held.push_back(HoldRefusing(c.addresses[i], server.Port()));
            ASSERT_GE(held.back(), 0) << "port taken on " << c.addresses[i];
        }
        OverrideHostAddresses(c.addresses);
        RecordingPage fresh;
        RegistrationRecord record = MakeRecord("mail.example");
        EXPECT_EQ(SendRegistrationThread(fresh, record, 0, kKey, SendOptions{OutgoingServer{server.Port(), MailSecurity::None, ""}, ""}), 1)
            << fresh.LastStatus();
        EXPECT_EQ(record.mail_server, "mail.example");  // no fallback host was needed
        EXPECT_EQ(FinishSession(), MailEnd::Accepted);
        ASSERT_TRUE(server.WaitClientClosed(10000));
        EXPECT_TRUE(server.Received().starts_with("EHLO mail.example\r\n"));
        for (const int fd : held)
            close(fd);
    }
}

}  // namespace
