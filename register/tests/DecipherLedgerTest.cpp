// register-decipher over whole mailboxes, run as a real child process: the
// mails are built by the registration program's own message builder and
// stored as a mail server would store them.
#include "register/core/RegisterConfig.h"
#include "register/core/RegistrationMessage.h"
#include "register/decipher/MailText.h"
#include "register/decipher/RegistrationReader.h"
#include "DecipherMailboxes.h"
#include "DecipherToolRun.h"
#include "RegisterTestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <vector>

namespace {

using regtest::ToolRun;

// Runs the tool with `args` in `workDir`, standard input empty.
ToolRun RunTool(const std::vector<std::string>& args, const regtest::TempDir& workDir) {
    return regtest::RunDecipherTool(args, "/dev/null", workDir);
}

using namespace regtest;

std::string Expected(const std::string& name) {
    return regtest::ReadFile(std::string(FIXTURE_DIR) + "/ledger/" + name);
}

TEST(RegisterDecipherLedger, MailboxToCsv) {
    regtest::TempDir dir;
    const auto mails = Mails();
    WriteMaildir(dir.path() / "Maildir", mails);
    WriteMbox(dir.file("mbox"), mails);

    const ToolRun maildir = RunTool({"--csv", "--maildir", "Maildir"}, dir);
    EXPECT_EQ(maildir.status, 1) << maildir.err;
    EXPECT_EQ(maildir.out, Expected("maildir.csv"));
    EXPECT_NE(maildir.err.find("Maildir/cur/1700000007.M1P1.damaged:2,S: the base64 body is damaged"),
              std::string::npos)
        << maildir.err;

    const ToolRun mbox = RunTool({"--csv", "--mbox", "mbox"}, dir);
    EXPECT_EQ(mbox.status, 1) << mbox.err;
    EXPECT_EQ(WithoutSource(mbox.out), WithoutSource(maildir.out));
    EXPECT_NE(mbox.err.find("mbox:"), std::string::npos) << mbox.err;

    // --all adds the foreign mail; --mask-card keeps the last four digits.
    const ToolRun all = RunTool({"--csv", "--all", "--mask-card", "--mbox", "mbox"}, dir);
    EXPECT_EQ(all.status, 1) << all.err;
    EXPECT_EQ(all.out, Expected("mbox-all-masked.csv"));
}

// A mail as the wizard sends it when a field holds a character outside ASCII:
// 8-bit UTF-8 under its own MIME rows, untouched by the server.
TEST(RegisterDecipherLedger, EightBitMailAsTheWizardSendsIt) {
    regtest::TempDir dir;
    auto accented = regtest::FullRecord();
    accented->user_name = "Zo\xC3\xAB M\xC3\xBCller";
    const std::string text = reg::BuildRegistrationMessage(*accented, 0, reg::kBuiltInCipherKey, 586).Text();
    ASSERT_NE(text.find("MIME-Version: 1.0\r\n"), std::string::npos);
    regtest::WriteFile(dir.file("mail.eml"), Delivered(1, true) + text);

    const ToolRun run = RunTool({"--csv", "mail.eml"}, dir);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(",complete,Widget Studio,2.1,Zo\xC3\xAB M\xC3\xBCller,"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(",4111111111111111,"), std::string::npos) << run.out;
}

TEST(RegisterDecipherLedger, NamedFilesAndBadInput) {
    regtest::TempDir dir;
    const auto mails = Mails();
    regtest::WriteFile(dir.file("one.eml"), mails[0].bytes);
    regtest::WriteFile(dir.file("two.eml"), mails[2].bytes);
    const ToolRun named = RunTool({"--csv", "one.eml", "missing.eml", "two.eml"}, dir);
    EXPECT_EQ(named.status, 1);
    EXPECT_NE(named.err.find("missing.eml: cannot be read"), std::string::npos) << named.err;
    // Header, the complete mail and the cancelled one.
    EXPECT_EQ(std::count(named.out.begin(), named.out.end(), '\n'), 3) << named.out;
    EXPECT_NE(named.out.find(",complete,"), std::string::npos);
    EXPECT_NE(named.out.find(",cancelled by user,"), std::string::npos);

    EXPECT_EQ(RunTool({"--csv", "--maildir", "nowhere"}, dir).status, 2);
    EXPECT_EQ(RunTool({"--csv", "--mbox", "nowhere"}, dir).status, 2);
    EXPECT_EQ(RunTool({"--csv"}, dir).status, 2);
    EXPECT_EQ(RunTool({"--csv", "--mbox", "a", "--maildir", "b"}, dir).status, 2);
    EXPECT_EQ(RunTool({"--csv", "--ledger", "l.sqlite", "--mbox", "a"}, dir).status, 2);
}

long long CountRows(const std::string& path) {
    sqlite3* db = nullptr;
    long long count = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM registrations", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW) {
            count = sqlite3_column_int64(s, 0);
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return count;
}

// What SQLite's own check of a ledger finds (it also checks every CHECK).
std::string IntegrityCheck(const std::string& path) {
    sqlite3* db = nullptr;
    std::string result;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK) {
            while (sqlite3_step(s) == SQLITE_ROW) {
                result += (result.empty() ? "" : "\n") + std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
            }
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return result;
}

TEST(RegisterDecipherLedger, ImportIsOwnerOnlyAndIdempotent) {
    regtest::TempDir dir;
    const auto mails = Mails();
    WriteMbox(dir.file("mbox"), mails);
    WriteMaildir(dir.path() / "Maildir", mails);
    const ToolRun csv = RunTool({"--csv", "--mbox", "mbox"}, dir);

    const ToolRun first = RunTool({"--ledger", "ledger.sqlite", "--mbox", "mbox"}, dir);
    EXPECT_EQ(first.status, 1) << first.err;  // the damaged mail
    struct stat info {};
    ASSERT_EQ(::stat(dir.file("ledger.sqlite").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(CountRows(dir.file("ledger.sqlite")), 6);
    // The import leaves the table's CHECKs to its own fixed values; the rows
    // still pass every one of them.
    EXPECT_EQ(IntegrityCheck(dir.file("ledger.sqlite")), "ok");

    const ToolRun exported = RunTool({"--csv", "--ledger", "ledger.sqlite"}, dir);
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.out, csv.out);

    // Again, and the same mails from the Maildir: known by Message-ID, or by
    // their bytes when they have none.
    EXPECT_EQ(RunTool({"--ledger", "ledger.sqlite", "--mbox", "mbox"}, dir).status, 1);
    EXPECT_EQ(RunTool({"--ledger", "ledger.sqlite", "--maildir", "Maildir"}, dir).status, 1);
    EXPECT_EQ(CountRows(dir.file("ledger.sqlite")), 6);
    EXPECT_EQ(RunTool({"--csv", "--ledger", "ledger.sqlite"}, dir).out, csv.out);

    // Masked on import: the full number never reaches the file.
    const ToolRun masked = RunTool({"--ledger", "masked.sqlite", "--mask-card", "--mbox", "mbox"}, dir);
    EXPECT_EQ(masked.status, 1);
    const ToolRun maskedOut = RunTool({"--csv", "--ledger", "masked.sqlite"}, dir);
    EXPECT_NE(maskedOut.out.find("************1111"), std::string::npos) << maskedOut.out;
    EXPECT_EQ(regtest::ReadFile(dir.file("masked.sqlite")).find("4111111111111111"), std::string::npos);
    EXPECT_EQ(WithoutSource(maskedOut.out), WithoutSource(RunTool({"--csv", "--mask-card", "--mbox", "mbox"}, dir).out));
}

void Execute(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

TEST(RegisterDecipherLedger, RefusesWhatIsNoLedgerOfThisVersion) {
    regtest::TempDir dir;
    WriteMbox(dir.file("mbox"), Mails());
    ASSERT_EQ(RunTool({"--ledger", "good.sqlite", "--mbox", "mbox"}, dir).status, 1);
    const std::string good = regtest::ReadFile(dir.file("good.sqlite"));

    regtest::WriteFile(dir.file("newer.sqlite"), good);
    Execute(dir.file("newer.sqlite"), "PRAGMA user_version = 2");
    regtest::WriteFile(dir.file("garbage.sqlite"), std::string(3000, 'x'));
    std::string damaged = good;
    for (std::size_t i = 4096; i < damaged.size(); i += 7) damaged[i] = static_cast<char>(~damaged[i]);
    regtest::WriteFile(dir.file("damaged.sqlite"), damaged);
    Execute(dir.file("other.sqlite"), "CREATE TABLE notes (text TEXT)");

    const struct {
        const char* file;
        const char* says;
    } cases[] = {
        {"newer.sqlite", "schema version 2"},
        {"garbage.sqlite", "not a registration ledger"},
        {"damaged.sqlite", "damaged"},
        {"other.sqlite", "not a registration ledger"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ::chmod(dir.file(c.file).c_str(), 0600);
        const std::string before = regtest::ReadFile(dir.file(c.file));
        const ToolRun import = RunTool({"--ledger", c.file, "--mbox", "mbox"}, dir);
        EXPECT_EQ(import.status, 2);
        EXPECT_NE(import.err.find(c.says), std::string::npos) << import.err;
        EXPECT_NE(import.err.find("left unchanged"), std::string::npos) << import.err;
        const ToolRun exported = RunTool({"--csv", "--ledger", c.file}, dir);
        EXPECT_EQ(exported.status, 2);
        EXPECT_EQ(regtest::ReadFile(dir.file(c.file)), before);
        EXPECT_FALSE(std::filesystem::exists(dir.file(std::string(c.file) + "-journal")));
    }
}

// A ledger others may read (a touched file, a copy with the umask's mode) or
// that another user owns is refused before anything is read or written.
TEST(RegisterDecipherLedger, RefusesALedgerOthersMayOpen) {
    regtest::TempDir dir;
    WriteMbox(dir.file("mbox"), Mails());
    ASSERT_EQ(RunTool({"--ledger", "good.sqlite", "--mbox", "mbox"}, dir).status, 1);
    regtest::WriteFile(dir.file("open.sqlite"), regtest::ReadFile(dir.file("good.sqlite")));
    ::chmod(dir.file("open.sqlite").c_str(), 0644);
    regtest::WriteFile(dir.file("touched.sqlite"), "");
    ::chmod(dir.file("touched.sqlite").c_str(), 0640);
    std::vector<std::pair<std::string, std::string>> cases = {
        {"open.sqlite", "open to group or others (mode 0644)"},
        {"touched.sqlite", "open to group or others (mode 0640)"},
    };
    if (::geteuid() == 0) {  // only root can give a file away
        regtest::WriteFile(dir.file("theirs.sqlite"), regtest::ReadFile(dir.file("good.sqlite")));
        ::chmod(dir.file("theirs.sqlite").c_str(), 0600);
        ASSERT_EQ(::chown(dir.file("theirs.sqlite").c_str(), 65534, 65534), 0);
        cases.emplace_back("theirs.sqlite", "belongs to another user");
    }
    for (const auto& [file, says] : cases) {
        SCOPED_TRACE(file);
        struct stat before {};
        ASSERT_EQ(::stat(dir.file(file).c_str(), &before), 0);
        const std::string bytes = regtest::ReadFile(dir.file(file));
        for (const auto& args : {std::vector<std::string>{"--ledger", file, "--mbox", "mbox"},
                                 std::vector<std::string>{"--csv", "--ledger", file}}) {
            const ToolRun run = RunTool(args, dir);
            EXPECT_EQ(run.status, 2);
            EXPECT_NE(run.err.find(says), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("left unchanged"), std::string::npos) << run.err;
            EXPECT_EQ(run.out, "");
        }
        struct stat after {};
        ASSERT_EQ(::stat(dir.file(file).c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(regtest::ReadFile(dir.file(file)), bytes);
        EXPECT_FALSE(std::filesystem::exists(dir.file(file + "-journal")));
    }
    // Made the owner's alone, as the message says, it is used.
    ::chmod(dir.file("open.sqlite").c_str(), 0600);
    EXPECT_EQ(RunTool({"--csv", "--ledger", "open.sqlite"}, dir).status, 0);
}

// Two first imports into one new ledger at the same moment: one makes the
// table, the other waits and finds it; no file is removed and every mail is
// there once. Repeated, since the runs meet at a different point each time.
TEST(RegisterDecipherLedger, TwoFirstImportsAtOnce) {
    regtest::TempDir dir;
    WriteMbox(dir.file("mbox"), Mails());
    WriteMaildir(dir.path() / "Maildir", Mails());
    const std::string expected = RunTool({"--csv", "--mbox", "mbox"}, dir).out;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        const std::string ledger = "ledger" + std::to_string(round) + ".sqlite";
        const auto a = regtest::StartDecipherTool({"--ledger", ledger, "--mbox", "mbox"}, "/dev/null", dir, {}, "a");
        const auto b = regtest::StartDecipherTool({"--ledger", ledger, "--maildir", "Maildir"}, "/dev/null", dir, {}, "b");
        const ToolRun ra = regtest::FinishDecipherTool(a);
        const ToolRun rb = regtest::FinishDecipherTool(b);
        EXPECT_EQ(ra.status, 1) << ra.err;  // the damaged mail, and only that
        EXPECT_EQ(rb.status, 1) << rb.err;
        EXPECT_EQ(CountRows(dir.file(ledger)), 6);
        const ToolRun exported = RunTool({"--csv", "--ledger", ledger}, dir);
        EXPECT_EQ(WithoutSource(exported.out), WithoutSource(expected));
    }
}

// With another key the card fields decipher to noise: such a mail is named,
// nothing of it is stored, and the right key imports it afterwards.
TEST(RegisterDecipherLedger, WrongKeyStoresNoNoise) {
    regtest::TempDir dir;
    WriteMbox(dir.file("mbox"), Mails());
    const std::vector<std::string> wrongKey = {"REGISTER_CIPHER_KEY=Some other company's key sentence."};
    const ToolRun wrong = regtest::RunDecipherTool({"--ledger", "ledger.sqlite", "--mbox", "mbox"}, "/dev/null", dir,
                                                   wrongKey);
    EXPECT_EQ(wrong.status, 1);
    // The complete, quoted-printable and base64 mails; the cut-short one
    // carries its card number too.
    std::size_t named = 0;
    for (std::size_t at = 0; (at = wrong.err.find(": card fields do not decipher: wrong key?\n", at)) != std::string::npos;
         ++at) {
        ++named;
    }
    EXPECT_EQ(named, 4u) << wrong.err;
    // Only the free and the cancelled registration, which carry no card field.
    EXPECT_EQ(CountRows(dir.file("ledger.sqlite")), 2);
    const ToolRun csv = regtest::RunDecipherTool({"--csv", "--mbox", "mbox"}, "/dev/null", dir, wrongKey);
    EXPECT_EQ(csv.status, 1);
    EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 3) << csv.out;

    EXPECT_EQ(RunTool({"--ledger", "ledger.sqlite", "--mbox", "mbox"}, dir).status, 1);
    EXPECT_EQ(CountRows(dir.file("ledger.sqlite")), 6);
    // Those two first, the others as the right key imported them.
    EXPECT_EQ(SortedRows(WithoutSource(RunTool({"--csv", "--ledger", "ledger.sqlite"}, dir).out)),
              SortedRows(WithoutSource(RunTool({"--csv", "--mbox", "mbox"}, dir).out)));
}

// Registrations without a Message-ID, as a Maildir, as an mbox written by a
// mail server (mboxo), as an mboxrd file, and as copies other software
// rewrote: re-spaced and re-folded headers, the name in an encoded word,
// CR LF line ends, the body re-encoded. Each registration is one row.
TEST(RegisterDecipherLedger, SameMailsFromEveryStoreAreOneRowEach) {
    regtest::TempDir dir;
    const char* key = reg::kBuiltInCipherKey;
    const auto delivered = [](int n) {
        return "Received: from home.example by mx.acme.example with SMTP;\r\n"
               " Sat, 12 Dec 2026 1" + std::to_string(n) + ":15:00 +0100\r\n";
    };
    auto quoting = regtest::FullRecord();
    quoting->answer_heard = "From a friend";
    quoting->answer_purchased = ">From the shop";
    quoting->answer_used_at = ">>From home";
    auto accented = regtest::FreeRecord();
    accented->company = "Soci\xC3\xA9t\xC3\xA9 Zo\xC3\xAB";
    accented->recipient_email = "orders@acme.example";
    auto other = regtest::FullRecord();
    other->user_name = "Max Mustermann";
    other->card_number = "5500-0000-0000-0004";
    const std::vector<Mail> mails = {
        {"quoting", delivered(1) + reg::BuildRegistrationMessage(*quoting, 0, key, 586).Text()},
        {"accented", delivered(2) + reg::BuildRegistrationMessage(*accented, 1, key, 486).Text()},
        {"other", delivered(3) + reg::BuildRegistrationMessage(*other, 0, key, 586).Text()},
        // The same registration sent again later is a registration of its own.
        {"again", delivered(4) + reg::BuildRegistrationMessage(*other, 0, key, 586).Text()},
    };

    // Rewritten: every header re-spaced and re-folded, the TO name as an
    // encoded word, the body quoted-printable, CR LF kept.
    std::vector<Mail> rewritten;
    for (const auto& mail : mails) {
        std::string text = mail.bytes;
        text = Replace(text, "REPLY-TO:<", "Reply-To: <");
        text = Replace(text, "FROM: ", "From:   ");
        text = Replace(text, "Subject: Online Registration", "SUBJECT:\tOnline\r\n  Registration");
        text = Replace(text, "TO: Soci\xC3\xA9t\xC3\xA9 Zo\xC3\xAB\r\n <", "To: =?UTF-8?Q?Soci=C3=A9t=C3=A9_Zo=C3=AB?= <");
        text = Replace(text, "TO: Sales Department\r\n <", "To: Sales\r\n\tDepartment <");
        const auto [head, body] = HeadAndBody(text);
        rewritten.push_back({mail.name, head + "Content-Type: text/plain; charset=utf-8\r\n"
                                                 "Content-Transfer-Encoding: quoted-printable\r\n\r\n" +
                                                 QuotedPrintable(body)});
    }
    WriteMaildir(dir.path() / "Maildir", mails);
    WriteMbox(dir.file("mboxrd"), mails);
    // mboxo: only a line beginning "From " is quoted.
    std::string mboxo;
    for (const auto& mail : mails) {
        mboxo += "From MAILER-DAEMON Sat Dec 12 22:15:00 2026\n";
        const std::string text = ToLf(mail.bytes);
        for (std::size_t pos = 0; pos < text.size();) {
            const std::size_t end = text.find('\n', pos);
            const std::string_view line = std::string_view(text).substr(pos, end - pos);
            if (line.starts_with("From ")) mboxo += '>';
            mboxo.append(line);
            mboxo += '\n';
            pos = end + 1;
        }
        mboxo += '\n';
    }
    regtest::WriteFile(dir.file("mboxo"), mboxo);
    for (std::size_t i = 0; i < rewritten.size(); ++i) {
        regtest::WriteFile(dir.file("rewritten" + std::to_string(i) + ".eml"), rewritten[i].bytes);
    }

    // Each store read on its own gives the same table.
    const ToolRun maildir = RunTool({"--csv", "--maildir", "Maildir"}, dir);
    ASSERT_EQ(maildir.status, 0) << maildir.err;
    EXPECT_NE(maildir.out.find(",From a friend,>From the shop,>>From home,"), std::string::npos) << maildir.out;
    EXPECT_NE(maildir.out.find(",Soci\xC3\xA9t\xC3\xA9 Zo\xC3\xAB,"), std::string::npos) << maildir.out;
    const ToolRun rd = RunTool({"--csv", "--mbox", "mboxrd"}, dir);
    EXPECT_EQ(WithoutSource(rd.out), WithoutSource(maildir.out));
    // mboxo cannot tell a typed ">From" from a quoted "From"; a line of two
    // '>' it keeps as it stands.
    const ToolRun o = RunTool({"--csv", "--mbox-format", "mboxo", "--mbox", "mboxo"}, dir);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find(",From a friend,From the shop,>>From home,"), std::string::npos) << o.out;
    const ToolRun files = RunTool({"--csv", "rewritten0.eml", "rewritten1.eml", "rewritten2.eml", "rewritten3.eml"}, dir);
    EXPECT_EQ(files.status, 0) << files.err;
    EXPECT_NE(files.out.find(",Soci\xC3\xA9t\xC3\xA9 Zo\xC3\xAB,"), std::string::npos) << files.out;
    EXPECT_NE(files.out.find(",Sales Department,"), std::string::npos) << files.out;

    for (const auto& args : {std::vector<std::string>{"--maildir", "Maildir"},
                             std::vector<std::string>{"--mbox-format", "mboxo", "--mbox", "mboxo"},
                             std::vector<std::string>{"--mbox", "mboxo"},
                             std::vector<std::string>{"--mbox", "mboxrd"},
                             std::vector<std::string>{"rewritten0.eml", "rewritten1.eml", "rewritten2.eml",
                                                      "rewritten3.eml"}}) {
        std::vector<std::string> import = {"--ledger", "ledger.sqlite"};
        import.insert(import.end(), args.begin(), args.end());
        const ToolRun run = RunTool(import, dir);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(CountRows(dir.file("ledger.sqlite")), 4) << args.front();
    }
    // The ledger keeps what the first store said.
    EXPECT_EQ(RunTool({"--csv", "--ledger", "ledger.sqlite"}, dir).out, maildir.out);
}

TEST(RegisterDecipherLedger, MailDatesAndCardMasks) {
    const struct {
        const char* text;
        const char* iso;
    } dates[] = {
        {"Sat, 12 Dec 2026 22:15:00 +0100", "2026-12-12T21:15:00Z"},
        {"12 Dec 2026 22:15 -0230 (NST)", "2026-12-13T00:45:00Z"},
        {"Thu, 1 Jan 1970 00:00:00 GMT", "1970-01-01T00:00:00Z"},
        {"Mon, 29 Feb 2027 10:00:00 +0000", ""},
        {"yesterday", ""},
    };
    for (const auto& d : dates) {
        EXPECT_EQ(decipher::IsoDateFromMail(d.text).value_or(""), d.iso) << d.text;
    }
    EXPECT_EQ(decipher::IsoDateFromMboxSeparator("sender@home.example Sat Dec 12 22:15:00 2026").value_or(""),
              "2026-12-12T22:15:00Z");
    // Seconds to a date as the C library reads them: leap days, century
    // years, the last second of a day, years before 1970 and after 9999,
    // and a walk over some eighty years.
    const auto asTheCLibrary = [](long long seconds) {
        const std::time_t t = static_cast<std::time_t>(seconds);
        std::tm tm{};
        gmtime_r(&t, &tm);
        char text[64];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
        return std::string(text);
    };
    std::vector<long long> times = {0, -1, 951782399, 951782400, 4107542399, 4107542400, 1797114900,
                                    -30610224000, -30610224001, 253402300799, 253402300800, 1234567890123};
    for (long long seconds = -86400LL * 800; seconds < 86400LL * 800 * 40; seconds += 86400LL * 7 + 3607) {
        times.push_back(seconds);
    }
    for (long long seconds : times) EXPECT_EQ(decipher::IsoDateFromTime(seconds), asTheCLibrary(seconds)) << seconds;
    EXPECT_EQ(decipher::MaskCardNumber("4111 1111 1111 1234"), "**** **** **** 1234");
    EXPECT_EQ(decipher::MaskCardNumber("123"), "123");
    EXPECT_EQ(decipher::MaskCardNumber(""), "");
}

}  // namespace

// The lines of `text` without those met before, in their order.
std::string FirstOfEachLine(const std::string& text) {
    std::string out;
    std::vector<std::string> seen;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t end = std::min(text.find('\n', pos), text.size() - 1) + 1;
        const std::string line = text.substr(pos, end - pos);
        if (std::find(seen.begin(), seen.end(), line) == seen.end()) {
            seen.push_back(line);
            out += line;
        }
        pos = end;
    }
    return out;
}

// Many more mails than are read ahead at once, ending in a part batch: the
// table and the ledger take them all, each once, in mailbox order, and every
// damaged one is named in that order too.
TEST(RegisterDecipherLedger, LongMailboxInOrderWithEveryFailureNamed) {
    regtest::TempDir dir;
    constexpr int kCopies = 41;
    std::vector<Mail> mails;
    for (int copy = 0; copy < kCopies; ++copy) {
        for (Mail mail : Mails()) {
            mail.bytes = Replace(mail.bytes, "Message-ID: <reg", "Message-ID: <copy" + std::to_string(copy) + "-reg");
            mails.push_back(mail);
        }
    }
    WriteMbox(dir.file("mbox"), mails);
    WriteMbox(dir.file("mbox-once"), Mails());
    const std::string once = WithoutSource(RunTool({"--csv", "--mbox", "mbox-once"}, dir).out);
    const std::string oneRows = once.substr(once.find('\n') + 1);

    const ToolRun csv = RunTool({"--csv", "--mbox", "mbox"}, dir);
    EXPECT_EQ(csv.status, 1) << csv.err;
    std::string expected = once.substr(0, once.find('\n') + 1);
    for (int copy = 0; copy < kCopies; ++copy) {
        expected += Replace(oneRows, "<reg", "<copy" + std::to_string(copy) + "-reg");
    }
    EXPECT_EQ(WithoutSource(csv.out), expected);

    // "mbox:LINE: ..." once per damaged mail, by rising line.
    std::vector<long> lines;
    for (std::size_t at = 0; (at = csv.err.find("register-decipher: mbox:", at)) != std::string::npos; ++at) {
        lines.push_back(std::stol(csv.err.substr(at + 24)));
        EXPECT_EQ(csv.err.compare(csv.err.find(':', at + 24), 28, ": the base64 body is damaged"), 0) << csv.err;
    }
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(kCopies));
    EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end()));
    EXPECT_NE(csv.err.find(std::to_string(kCopies) + " mails could not be read"), std::string::npos) << csv.err;

    // The free registration has no Message-ID: its copies are one mail.
    const ToolRun import = RunTool({"--ledger", "ledger.sqlite", "--mbox", "mbox"}, dir);
    EXPECT_EQ(import.status, 1) << import.err;
    EXPECT_EQ(import.err, csv.err);
    const ToolRun exported = RunTool({"--csv", "--ledger", "ledger.sqlite"}, dir);
    EXPECT_EQ(WithoutSource(exported.out), FirstOfEachLine(WithoutSource(csv.out)));
}

// The wizard's own mail needs no module; a run that needs one which is not
// installed beside the program says which and why, and imports nothing. The
// modules in the place the working folder would give are never taken.
TEST(RegisterDecipherLedger, ModulesLoadOnlyFromTheProgramsOwnInstall) {
    regtest::TempDir dir;
    const std::filesystem::path tool = dir.path() / "program" / "bin" / "register-decipher";
    std::filesystem::create_directories(tool.parent_path());
    std::filesystem::copy_file(DECIPHER_TOOL, tool);
    const std::filesystem::path modules = DECIPHER_MODULE_DIR;
    const std::filesystem::path work = dir.path() / "elsewhere" / "work";
    const std::filesystem::path decoy =
        work / std::filesystem::relative(modules, std::filesystem::path(DECIPHER_TOOL).parent_path());
    std::filesystem::create_directories(decoy);
    for (const char* name : {"mime.so", "digest.so", "imap.so", "postgres.so"}) {
        std::filesystem::copy_file(modules / name, decoy / name);
    }

    const auto mails = Mails();
    WriteMbox(dir.file("wizard"), {mails[0], mails[2]});
    WriteMbox(dir.file("quoted"), {mails[0], mails[4]});
    WriteMbox(dir.file("free"), {mails[0], mails[1]});
    // The copy, started in the working folder.
    const auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"-c", "cd \"$1\" && shift && exec \"$0\" \"$@\"", tool.string(), work.string()});
        return regtest::FinishDecipherTool(regtest::StartDecipherTool(args, "/dev/null", dir, {}, "copy", {}, "/bin/sh"));
    };

    const ToolRun wizard = run({"--ledger", dir.file("wizard.sqlite"), "--mbox", dir.file("wizard")});
    EXPECT_EQ(wizard.status, 0) << wizard.err;
    EXPECT_EQ(CountRows(dir.file("wizard.sqlite")), 2);

    const struct {
        std::vector<std::string> args;
        const char* says;
    } kNeeds[] = {
        {{"--ledger", dir.file("quoted.sqlite"), "--mbox", dir.file("quoted")}, "that reads MIME mail"},
        {{"--ledger", dir.file("free.sqlite"), "--mbox", dir.file("free")}, "that computes mail keys"},
        {{"--csv", "--imap", "imaps://vendor@127.0.0.1:1/INBOX"}, "that reads IMAP mailboxes"},
        {{"--ledger", "postgresql://vendor@127.0.0.1:1/ledger", "--mbox", dir.file("wizard")},
         "that uses PostgreSQL ledgers"},
    };
    for (const auto& need : kNeeds) {
        SCOPED_TRACE(need.says);
        const ToolRun missing = run(need.args);
        EXPECT_EQ(missing.status, 2);
        EXPECT_NE(missing.err.find(std::string("register-decipher: cannot load the part of register-decipher ") +
                                   need.says + " ("),
                  std::string::npos)
            << missing.err;
        EXPECT_NE(missing.err.find("); install register-decipher again"), std::string::npos) << missing.err;
        if (need.args[1].ends_with(".sqlite")) {
            EXPECT_NE(missing.err.find("; nothing was imported"), std::string::npos) << missing.err;
            EXPECT_EQ(CountRows(need.args[1]), -1);  // not even the table
        }
    }
}

// Lines longer than one read of the file, and a mail over the size limit:
// the mails around them read as they would without them, from the lines
// their From lines stand on.
TEST(RegisterDecipherLedger, LinesLongerThanAReadAndMailsTooLarge) {
    regtest::TempDir dir;
    const auto mails = Mails();
    Mail padded = mails[0];
    padded.bytes = Replace(padded.bytes, "Message-ID:", "X-Padding: " + std::string(600000, 'x') + "\r\nMessage-ID:");
    const Mail huge{"huge", "Subject: big\r\n\r\n" + std::string(17 * 1024 * 1024, 'y') + "\r\n"};
    WriteMbox(dir.file("mbox-long"), {padded, huge, mails[2], mails[3]});
    WriteMbox(dir.file("mbox-plain"), {mails[0], mails[2], mails[3]});

    const ToolRun plain = RunTool({"--csv", "--all", "--mbox", "mbox-plain"}, dir);
    const ToolRun run = RunTool({"--csv", "--all", "--mbox", "mbox-long"}, dir);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(WithoutSource(run.out), WithoutSource(plain.out));
    // Where each mail's From line stands.
    const std::string mbox = regtest::ReadFile(dir.file("mbox-long"));
    std::vector<std::size_t> fromLines;
    std::size_t line = 1;
    for (std::size_t at = 0; at < mbox.size(); at = mbox.find('\n', at) + 1, ++line) {
        if (mbox.compare(at, 5, "From ") == 0) fromLines.push_back(line);
    }
    ASSERT_EQ(fromLines.size(), 4u);
    EXPECT_NE(run.err.find("mbox-long:" + std::to_string(fromLines[1]) + ": is larger than 16 MB; skipped"),
              std::string::npos)
        << run.err;
    for (std::size_t mail : {0, 2, 3}) {
        EXPECT_NE(run.out.find(",mbox-long:" + std::to_string(fromLines[mail]) + "\r\n"), std::string::npos) << mail;
    }
}
