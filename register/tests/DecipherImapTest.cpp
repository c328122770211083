// register-decipher reading an IMAP mailbox: a private Dovecot server started
// by each test, with a Maildir of registrations built by the registration
// program's own message builder beside foreign mail; the tool run as a real
// child process against it over TLS on loopback.
#include "register/core/RegisterConfig.h"
#include "register/core/RegistrationMessage.h"
#include "DecipherMailboxes.h"
#include "CuttingProxy.h"
#include "DecipherToolRun.h"
#include "DovecotServer.h"
#include "RegisterTestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>

#include <iconv.h>

#include <chrono>
#include <set>
#include <thread>

namespace {

using namespace regtest;

ToolRun RunTool(const std::vector<std::string>& args, const TempDir& dir, const std::vector<std::string>& env = {}) {
    return RunDecipherTool(args, "/dev/null", dir, env);
}

// The tool's options for the server, the password from a file.
std::vector<std::string> Imap(const DovecotServer& server, const TempDir& dir, std::vector<std::string> args) {
    WriteFile(dir.file("password"), std::string(DovecotServer::kPassword) + "\n");
    ::chmod(dir.file("password").c_str(), 0600);
    args.insert(args.end(), {"--imap", server.Url(), "--password-file", dir.file("password"), "--cacert",
                             server.caFile()});
    return args;
}

long long Query(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    long long value = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
            value = sqlite3_column_int64(s, 0);
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return value;
}

// How many mail bodies the server sent in the session that ended last, as
// its own log counts them.
long long BodiesSent(const DovecotServer& server, std::size_t sessionsBefore) {
    for (int i = 0; i < 200; ++i) {
        const std::string log = server.log();
        std::size_t sessions = 0;
        std::size_t last = std::string::npos;
        for (std::size_t at = 0; (at = log.find("body_count=", at)) != std::string::npos; ++at, ++sessions) last = at;
        if (sessions > sessionsBefore) return std::atoll(log.c_str() + last + 11);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

std::size_t Sessions(const DovecotServer& server) {
    const std::string log = server.log();
    std::size_t sessions = 0;
    for (std::size_t at = 0; (at = log.find("body_count=", at)) != std::string::npos; ++at) ++sessions;
    return sessions;
}

std::set<std::string> MaildirNames(const DovecotServer& server) {
    std::set<std::string> names;
    for (const char* sub : {"cur", "new"}) {
        for (const auto& entry : std::filesystem::directory_iterator(server.maildir() + "/" + sub)) {
            names.insert(std::string(sub) + "/" + entry.path().filename().string());
        }
    }
    return names;
}

TEST(RegisterDecipherImap, FetchAllThenOnlyWhatIsNew) {
    DovecotServer server;
    ASSERT_TRUE(server.ok());
    TempDir dir;
    const auto mails = Mails();
    for (std::size_t i = 0; i < mails.size(); ++i) {
        server.Deliver("170000000" + std::to_string(i) + ".M1P1." + mails[i].name, ToLf(mails[i].bytes));
    }
    WriteMaildir(dir.path() / "Maildir", mails);
    const std::set<std::string> namesBefore = MaildirNames(server);

    // The whole mailbox as CSV reads as the same mails from a Maildir do.
    const ToolRun csv = RunTool(Imap(server, dir, {"--csv"}), dir);
    EXPECT_EQ(csv.status, 1) << csv.err;  // the damaged mail, named by its UID
    EXPECT_NE(csv.err.find(server.Url() + ";UID=8: "), std::string::npos) << csv.err;
    const ToolRun fromMaildir = RunTool({"--csv", "--maildir", "Maildir"}, dir);
    EXPECT_EQ(WithoutSource(csv.out), WithoutSource(fromMaildir.out));
    EXPECT_NE(csv.out.find("," + server.Url() + ";UID=1\r\n"), std::string::npos) << csv.out;

    // Into the ledger: all, then nothing new, then only the new mail.
    std::size_t sessions = Sessions(server);
    const ToolRun first = RunTool(Imap(server, dir, {"--ledger", "ledger.sqlite"}), dir);
    EXPECT_EQ(first.status, 1) << first.err;
    EXPECT_EQ(BodiesSent(server, sessions), 8);
    EXPECT_EQ(Query(dir.file("ledger.sqlite"), "SELECT count(*) FROM registrations"), 6);
    EXPECT_EQ(Query(dir.file("ledger.sqlite"), "SELECT last_uid FROM imap_state"), 8);

    sessions = Sessions(server);
    const ToolRun again = RunTool(Imap(server, dir, {"--ledger", "ledger.sqlite"}), dir);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(BodiesSent(server, sessions), 0);
    EXPECT_EQ(Query(dir.file("ledger.sqlite"), "SELECT count(*) FROM registrations"), 6);

    auto late = FullRecord();
    late->user_name = "Late Customer";
    server.Deliver("1700000100.M1P1.late", ToLf("Message-ID: <late@mx.acme.example>\r\n" +
                                               reg::BuildRegistrationMessage(*late, 0, reg::kBuiltInCipherKey, 586).Text()));
    sessions = Sessions(server);
    const ToolRun added = RunTool(Imap(server, dir, {"--ledger", "ledger.sqlite"}), dir);
    EXPECT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(BodiesSent(server, sessions), 1);
    EXPECT_EQ(Query(dir.file("ledger.sqlite"), "SELECT count(*) FROM registrations"), 7);
    EXPECT_EQ(Query(dir.file("ledger.sqlite"), "SELECT last_uid FROM imap_state"), 9);

    // Renumbered: everything is fetched again, and every mail stays one row.
    server.Renumber(4242);
    sessions = Sessions(server);
    const ToolRun renumbered = RunTool(Imap(server, dir, {"--ledger", "ledger.sqlite"}), dir);
    EXPECT_EQ(renumbered.status, 1) << renumbered.err;
    EXPECT_EQ(BodiesSent(server, sessions), 9);
    EXPECT_EQ(Query(dir.file("ledger.sqlite"), "SELECT count(*) FROM registrations"), 7);
    EXPECT_EQ(Query(dir.file("ledger.sqlite"), "SELECT uid_validity FROM imap_state"), 4242);

    // One mail by its UID, deciphered, as from a file.
    const ToolRun one = RunTool({"--imap", server.Url() + ";UID=1", "--password-file", dir.file("password"),
                                 "--cacert", server.caFile()},
                                dir);
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_NE(one.out.find("CC Number ---------> 4111111111111111\n"), std::string::npos) << one.out;

    // Only read: no mail moved from new/ to cur/, no flag added.
    std::set<std::string> namesAfter = MaildirNames(server);
    namesAfter.erase("new/1700000100.M1P1.late");
    EXPECT_EQ(namesAfter, namesBefore);
}

// With the wrong key nothing is stored and the mail is fetched again next
// time; with the right key it is imported then.
TEST(RegisterDecipherImap, WrongKeyIsTriedAgain) {
    DovecotServer server;
    ASSERT_TRUE(server.ok());
    TempDir dir;
    const auto mails = Mails();
    server.Deliver("1700000000.M1P1.complete", ToLf(mails[0].bytes));
    server.Deliver("1700000001.M1P1.free", ToLf(mails[1].bytes));
    const ToolRun wrong = RunTool(Imap(server, dir, {"--ledger", "ledger.sqlite"}), dir,
                                  {"REGISTER_CIPHER_KEY=Another company's key."});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find(";UID=1: card fields do not decipher: wrong key?"), std::string::npos) << wrong.err;
    EXPECT_EQ(Query(dir.file("ledger.sqlite"), "SELECT count(*) FROM registrations"), 1);
    EXPECT_EQ(Query(dir.file("ledger.sqlite"), "SELECT last_uid FROM imap_state"), 0);
    const ToolRun right = RunTool(Imap(server, dir, {"--ledger", "ledger.sqlite"}), dir);
    EXPECT_EQ(right.status, 0) << right.err;
    EXPECT_EQ(Query(dir.file("ledger.sqlite"), "SELECT count(*) FROM registrations"), 2);
    EXPECT_EQ(Query(dir.file("ledger.sqlite"), "SELECT last_uid FROM imap_state"), 2);
}

// Login, trust and reach fail with one clear line and leave the ledger as it
// was; the password never shows.
TEST(RegisterDecipherImap, RefusedLoginUntrustedServerAndNoServer) {
    DovecotServer server;
    ASSERT_TRUE(server.ok());
    TempDir dir;
    server.Deliver("1700000000.M1P1.complete", ToLf(Mails()[0].bytes));
    ASSERT_EQ(RunTool(Imap(server, dir, {"--ledger", "ledger.sqlite"}), dir).status, 0);
    const std::string ledger = ReadFile(dir.file("ledger.sqlite"));
    WriteFile(dir.file("wrong"), "not the password\n");
    ::chmod(dir.file("wrong").c_str(), 0600);
    WriteFile(dir.file("open"), std::string(DovecotServer::kPassword) + "\n");
    ::chmod(dir.file("open").c_str(), 0644);

    const std::string closedPort = std::to_string(FreeLoopbackPort());
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--imap", server.Url(), "--password-file", dir.file("wrong"), "--cacert", server.caFile()},
         "refused the login"},
        {{"--imap", server.Url(), "--password-file", dir.file("password")}, "certificate is not trusted"},
        {{"--imap", "imaps://vendor@127.0.0.1:" + closedPort + "/INBOX", "--password-file", dir.file("password"),
          "--cacert", server.caFile()},
         "cannot reach the server"},
        {{"--imap", server.Url(), "--password-file", dir.file("open"), "--cacert", server.caFile()},
         "mode 0600 or stricter"},
        {{"--imap", "imaps://vendor:secret@127.0.0.1:" + std::to_string(server.port()) + "/INBOX", "--cacert",
          server.caFile()},
         "holds a password"},
        {{"--imap", "imap://vendor@127.0.0.1:" + std::to_string(server.port()) + "/INBOX", "--cacert",
          server.caFile()},
         "only imaps://"},
        {{"--imap", server.Url("Nowhere"), "--password-file", dir.file("password"), "--cacert", server.caFile()},
         "cannot open the mailbox"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        std::vector<std::string> args = {"--ledger", "ledger.sqlite"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun run = RunTool(args, dir);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.err.find(DovecotServer::kPassword), std::string::npos);
        EXPECT_EQ(run.err.find("secret@"), std::string::npos);
        EXPECT_EQ(ReadFile(dir.file("ledger.sqlite")), ledger);
    }

    // ~/.netrc instead of a password file.
    const std::string home = dir.file("home");
    std::filesystem::create_directories(home);
    WriteFile(home + "/.netrc", "machine 127.0.0.1 login vendor password " + std::string(DovecotServer::kPassword) + "\n");
    ::chmod((home + "/.netrc").c_str(), 0600);
    const ToolRun netrc = RunTool({"--csv", "--imap", server.Url(), "--cacert", server.caFile()}, dir, {"HOME=" + home});
    EXPECT_EQ(netrc.status, 0) << netrc.err;
    EXPECT_NE(netrc.out.find(",complete,"), std::string::npos) << netrc.out;
}

// `utf8` in another character set, by the C library's iconv.
std::string Encode(const std::string& utf8, const char* charset) {
    iconv_t cd = ::iconv_open(charset, "UTF-8");
    std::string in = utf8;
    std::string out(utf8.size() * 4, '\0');
    char* from = in.data();
    char* to = out.data();
    std::size_t fromLeft = in.size();
    std::size_t toLeft = out.size();
    EXPECT_NE(::iconv(cd, &from, &fromLeft, &to, &toLeft), static_cast<std::size_t>(-1));
    ::iconv_close(cd);
    out.resize(out.size() - toLeft);
    return out;
}

// Registrations in the shapes other mail software gives them: the name the
// mail is addressed to as an encoded word, the registration as the text part
// of a nested multipart mail beside an HTML part and an attachment, and a
// body in a character set beyond the usual ones.
TEST(RegisterDecipherImap, RegistrationsInForeignShapes) {
    DovecotServer server;
    ASSERT_TRUE(server.ok());
    TempDir dir;
    const char* key = reg::kBuiltInCipherKey;

    auto named = FreeRecord();
    named->company = "Zo\xC3\xAB GmbH";
    named->recipient_email = "orders@acme.example";
    std::string encoded = reg::BuildRegistrationMessage(*named, 1, key, 486).Text();
    encoded = Replace(encoded, "TO: Zo\xC3\xAB GmbH\r\n <", "TO: =?UTF-8?B?Wm/DqyBHbWJI?=\r\n <");
    const auto [encodedHead, encodedBody] = HeadAndBody(encoded);
    server.Deliver("1700000000.M1P1.encoded", ToLf("Message-ID: <encoded@mx.acme.example>\r\n" + encodedHead +
                                                   "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                                   "Content-Transfer-Encoding: 8bit\r\n\r\n" + encodedBody));

    auto nested = FullRecord();
    nested->user_name = "Nested Customer";
    const auto [nestedHead, nestedBody] = HeadAndBody(reg::BuildRegistrationMessage(*nested, 0, key, 586).Text());
    server.Deliver("1700000001.M1P1.nested",
                   ToLf("Message-ID: <nested@mx.acme.example>\r\n" + nestedHead +
                        "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n"
                        "This is a multi-part message in MIME format.\r\n"
                        "--outer\r\nContent-Type: multipart/alternative; boundary=\"inner\"\r\n\r\n"
                        "--inner\r\nContent-Type: text/plain; charset=utf-8\r\n"
                        "Content-Transfer-Encoding: quoted-printable\r\n\r\n" +
                        QuotedPrintable(nestedBody) +
                        "\r\n--inner\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
                        "<html><body><p>ATTN - Sales Department</p></body></html>\r\n"
                        "--inner--\r\n"
                        "--outer\r\nContent-Type: application/pdf; name=\"terms.pdf\"\r\n"
                        "Content-Disposition: attachment; filename=\"terms.pdf\"\r\n"
                        "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK\r\n"
                        "--outer--\r\n"));

    auto cyrillic = FullRecord();
    cyrillic->user_name = "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2";
    const auto [koiHead, koiBody] = HeadAndBody(reg::BuildRegistrationMessage(*cyrillic, 0, key, 586).Text());
    server.Deliver("1700000002.M1P1.koi8", ToLf("Message-ID: <koi8@mx.acme.example>\r\n" + koiHead +
                                                "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=koi8-r\r\n"
                                                "Content-Transfer-Encoding: 8bit\r\n\r\n" + Encode(koiBody, "KOI8-R")));

    const ToolRun run = RunTool(Imap(server, dir, {"--csv"}), dir);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(",free,"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(",,Zo\xC3\xAB GmbH,orders@acme.example,"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(",complete,Widget Studio,2.1,Nested Customer,jane@home.example,"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(",VISA,4111111111111111,12/29,JANE Q PUBLIC,i586,<nested@mx.acme.example>,"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(",complete,Widget Studio,2.1," + cyrillic->user_name.str() + ",jane@home.example,"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 4) << run.out;
}

// The connection lost half-way through the fetch: the run says so, exit 2,
// and neither rows nor state of it reach the ledger; the next run completes.
TEST(RegisterDecipherImap, ConnectionLostMidFetch) {
    DovecotServer server;
    ASSERT_TRUE(server.ok());
    TempDir dir;
    for (int n = 0; n < 300; ++n) {
        auto record = FullRecord();
        record->user_name = "Customer " + std::to_string(n);
        server.Deliver(std::to_string(1700000000 + n) + ".M1P1.many",
                       ToLf("Message-ID: <many" + std::to_string(n) + "@mx.acme.example>\r\n" +
                            reg::BuildRegistrationMessage(*record, 0, reg::kBuiltInCipherKey, 586).Text()),
                       false);
    }
    server.Own();
    const auto through = [&](int port, const std::string& ledger) {
        std::vector<std::string> args = Imap(server, dir, {"--ledger", ledger});
        for (auto& arg : args) {
            if (arg == server.Url()) arg = "imaps://vendor@127.0.0.1:" + std::to_string(port) + "/INBOX";
        }
        return RunTool(args, dir);
    };
    std::size_t whole = 0;
    {
        CuttingProxy proxy(server.port(), 0, CuttingProxy::kServerBytes);
        ASSERT_EQ(through(proxy.port(), "measure.sqlite").status, 0);
        whole = proxy.forwarded();
    }
    {
        CuttingProxy proxy(server.port(), whole / 2, CuttingProxy::kServerBytes);
        const ToolRun cut = through(proxy.port(), "ledger.sqlite");
        EXPECT_EQ(cut.status, 2);
        EXPECT_NE(cut.err.find("nothing was imported"), std::string::npos) << cut.err;
    }
    EXPECT_LE(Query(dir.file("ledger.sqlite"), "SELECT count(*) FROM registrations"), 0);
    const ToolRun again = RunTool(Imap(server, dir, {"--ledger", "ledger.sqlite"}), dir);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(Query(dir.file("ledger.sqlite"), "SELECT count(*) FROM registrations"), 300);
    EXPECT_EQ(Query(dir.file("ledger.sqlite"), "SELECT last_uid FROM imap_state"), 300);
}

}  // namespace
