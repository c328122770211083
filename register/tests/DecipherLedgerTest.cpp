// register-decipher over whole mailboxes, run as a real child process: the
// mails are built by the registration program's own message builder and
// stored as a mail server would store them.
#include "register/core/RegisterConfig.h"
#include "register/core/RegistrationMessage.h"
#include "register/decipher/MailText.h"
#include "register/decipher/RegistrationReader.h"
#include "DecipherToolRun.h"
#include "RegisterTestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <vector>

namespace {

using regtest::ToolRun;

// Runs the tool with `args` in `workDir`, standard input empty.
ToolRun RunTool(const std::vector<std::string>& args, const regtest::TempDir& workDir) {
    return regtest::RunDecipherTool(args, "/dev/null", workDir);
}

std::string Replace(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::string QuotedPrintable(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    std::size_t column = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += "\r\n";
            ++i;
            column = 0;
            continue;
        }
        std::string piece(1, static_cast<char>(c));
        if (c == '=' || c > 126 || (c < 32 && c != '\t')) piece = {'=', kHex[c >> 4], kHex[c & 15]};
        if (column + piece.size() > 40) {  // short lines, so soft breaks are tested too
            out += "=\r\n";
            column = 0;
        }
        out += piece;
        column += piece.size();
    }
    return out;
}

std::string Base64(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
        if ((i / 3 + 1) % 19 == 0) out += "\r\n";
    }
    return out + "\r\n";
}

// The header block of a registration mail and its body, split where a mail
// reader splits them: the ATTN row opens the body.
// A server that re-encodes the body writes the MIME rows anew, so the rows the
// wizard wrote for an 8-bit mail are left out of the head.
std::pair<std::string, std::string> HeadAndBody(const std::string& text) {
    const std::size_t attn = text.find("ATTN - ");
    std::string head;
    std::size_t at = 0;
    while (at < attn) {
        const std::size_t end = text.find("\r\n", at) + 2;
        const std::string row = text.substr(at, end - at);
        if (row.rfind("MIME-Version:", 0) != 0 && row.rfind("Content-Type:", 0) != 0 &&
            row.rfind("Content-Transfer-Encoding:", 0) != 0)
            head += row;
        at = end;
    }
    return {head, text.substr(attn)};
}

std::string Delivered(int n, bool withMessageId) {
    std::string head = "Return-Path: <sender@home.example>\r\n"
                       "Received: from home.example by mx.acme.example with SMTP;\r\n"
                       " Sat, 12 Dec 2026 1" + std::to_string(n) + ":15:0" + std::to_string(n) + " +0100\r\n";
    if (withMessageId) head += "Message-ID: <reg" + std::to_string(n) + "@mx.acme.example>\r\n";
    return head;
}

struct Mail {
    std::string name;
    std::string bytes;  // CR LF, as the server received it
};

// The mailbox every test reads: one mail of each kind.
std::vector<Mail> Mails() {
    const char* key = reg::kBuiltInCipherKey;
    std::vector<Mail> mails;
    const auto full = regtest::FullRecord();
    mails.push_back({"complete", Delivered(1, true) + reg::BuildRegistrationMessage(*full, 0, key, 586).Text()});

    // A free registration from a store that adds no Message-ID.
    const auto free = regtest::FreeRecord();
    mails.push_back({"free", Delivered(2, false) + reg::BuildRegistrationMessage(*free, 1, key, 486).Text()});

    // Cancelled after the questionnaire rows: the void line ends the data.
    auto sparse = regtest::SparseRecord();
    sparse->card_number = "5500 0000 0000 0004";
    const auto cancelled = reg::BuildRegistrationMessage(*sparse, 0, key, 586);
    std::string cancelledText;
    for (const auto& row : cancelled.BeforeProgressMark()) cancelledText += row;
    cancelledText += "**** VOID - THIS REGISTRATION WAS CANCELLED BY USER ****\r\n";
    mails.push_back({"cancelled", Delivered(3, true) + cancelledText});

    // Cut short inside the card section, without the void line.
    const std::string whole = reg::BuildRegistrationMessage(*full, 0, key, 586).Text();
    mails.push_back({"cutshort", Delivered(4, true) + whole.substr(0, whole.find("Expiration Date"))});

    // Re-encoded by a server: quoted-printable UTF-8 with a name outside ASCII.
    auto accented = regtest::FullRecord();
    accented->user_name = "Zo\xC3\xAB M\xC3\xBCller";
    accented->card_name = "ZO\xC3\x8B MULLER";
    accented->answer_heard = "A friend said: \"use it = love it\", so I did";
    const auto [qpHead, qpBody] = HeadAndBody(reg::BuildRegistrationMessage(*accented, 0, key, 586).Text());
    mails.push_back({"quoted", Delivered(5, true) + qpHead +
                                   "Content-Type: text/plain; charset=\"utf-8\"\r\n"
                                   "Content-Transfer-Encoding: quoted-printable\r\n\r\n" +
                                   QuotedPrintable(qpBody)});

    // Base64 in Windows-1252: "Caf\xE9" and the euro sign 0x80.
    auto cafe = regtest::FullRecord();
    cafe->user_address1 = "Caf\xE9 du Port, \x80 5";
    const auto [b64Head, b64Body] = HeadAndBody(reg::BuildRegistrationMessage(*cafe, 0, key, 586).Text());
    mails.push_back({"base64", Delivered(6, true) + b64Head +
                                   "Content-Type: text/plain; charset=windows-1252\r\n"
                                   "Content-Transfer-Encoding: base64\r\n\r\n" +
                                   Base64(b64Body)});

    // Not a registration; its body holds lines an mbox must quote.
    mails.push_back({"foreign", Delivered(7, true) +
                                    "From: news@shop.example\r\nSubject: Our offers\r\n\r\nHello,\r\n\r\n"
                                    "From the desk of the editor.\r\n>From a quoted line.\r\n"});

    // A damaged base64 body: reported, and the run goes on.
    mails.push_back({"damaged", Delivered(8, true) + "Subject: Online Registration\r\n"
                                    "Content-Transfer-Encoding: base64\r\n\r\n!!not base64!!\r\n"});
    return mails;
}

std::string ToLf(const std::string& text) { return Replace(text, "\r\n", "\n"); }

// Maildir/new holds the first two mails, cur/ the others, as a mail reader leaves them.
void WriteMaildir(const std::filesystem::path& dir, const std::vector<Mail>& mails) {
    for (const char* sub : {"cur", "new", "tmp"}) std::filesystem::create_directories(dir / sub);
    for (std::size_t i = 0; i < mails.size(); ++i) {
        const std::string name = "170000000" + std::to_string(i) + ".M1P1." + mails[i].name;
        const auto path = dir / (i < 2 ? "new" : "cur") / (i < 2 ? name : name + ":2,S");
        regtest::WriteFile(path.string(), ToLf(mails[i].bytes));
    }
}

// mboxrd: a From line before each mail, an empty line after it, and every
// body line that begins with ">*From " quoted with one more '>'.
void WriteMbox(const std::string& path, const std::vector<Mail>& mails) {
    std::string mbox;
    for (const auto& mail : mails) {
        mbox += "From sender@home.example Sat Dec 12 22:15:00 2026\n";
        std::string text = ToLf(mail.bytes);
        std::size_t pos = 0;
        while (pos < text.size()) {
            const std::size_t end = text.find('\n', pos);
            const std::string_view line = std::string_view(text).substr(pos, end - pos);
            const std::size_t quotes = line.find_first_not_of('>');
            if (quotes != std::string_view::npos && line.substr(quotes).starts_with("From ")) mbox += '>';
            mbox.append(line);
            mbox += '\n';
            pos = end + 1;
        }
        mbox += '\n';
    }
    regtest::WriteFile(path, mbox);
}

std::string Expected(const std::string& name) {
    return regtest::ReadFile(std::string(FIXTURE_DIR) + "/ledger/" + name);
}

// The table without its source column, which names where each mail lay.
std::string WithoutSource(const std::string& csv) {
    std::string out;
    std::size_t pos = 0;
    while (pos < csv.size()) {
        const std::size_t end = csv.find("\r\n", pos);
        const std::string_view row = std::string_view(csv).substr(pos, end - pos);
        std::size_t source = row.rfind(",mbox:");
        if (source == std::string_view::npos) source = row.rfind(",\"Maildir/");
        if (source == std::string_view::npos) source = row.rfind(",Maildir/");
        out.append(row.substr(0, source));
        out += "\n";
        pos = end + 2;
    }
    return out;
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
    EXPECT_EQ(decipher::MaskCardNumber("4111 1111 1111 1234"), "**** **** **** 1234");
    EXPECT_EQ(decipher::MaskCardNumber("123"), "123");
    EXPECT_EQ(decipher::MaskCardNumber(""), "");
}

}  // namespace
