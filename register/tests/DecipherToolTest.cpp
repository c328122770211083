// The vendor's tool, run as a real child process on mails the program built.
#include "register/core/RegisterConfig.h"
#include "register/core/RegistrationMessage.h"
#include "DecipherToolRun.h"
#include "RegisterTestSupport.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <vector>

namespace {

using regtest::ToolRun;

ToolRun RunTool(const std::vector<std::string>& args, const std::string& inputPath, const regtest::TempDir& workDir,
                const std::vector<std::string>& extraEnv = {}) {
    return regtest::RunDecipherTool(args, inputPath, workDir, extraEnv);
}

// The mail with the three card values as the user typed them.
std::string PlainMail(const reg::RegistrationRecord& record, const reg::RegistrationMessage& message) {
    std::string text = message.Text();
    const auto replace = [&](const std::string& label, const std::string& plain) {
        const std::size_t at = text.find(label) + label.size();
        text.replace(at, text.find("\r\n", at) - at, plain);
    };
    replace("CC Number ---------> ", record.card_number.str());
    replace("Expiration Date ---> ", record.card_expiry.str());
    replace("Name on Card ------> ", record.card_name.str());
    return text;
}

TEST(RegisterDecipherTool, DeciphersWithTheKeyOfRegisterDat) {
    regtest::TempDir dir;
    const std::string key = "Our own card key, set in register.dat.";
    regtest::WriteFile(dir.file("register.dat"), "[Information]\r\nCipherKey=" + key + "\r\n");
    const auto record = regtest::FullRecord();
    const auto message = reg::BuildRegistrationMessage(*record, 0, reg::ReadCipherKey(dir.file("register.dat")).c_str(), 586);
    regtest::WriteFile(dir.file("mail.txt"), message.Text());

    const ToolRun byFile = RunTool({"--config", dir.file("register.dat"), dir.file("mail.txt")}, "/dev/null", dir);
    EXPECT_EQ(byFile.status, 0) << byFile.err;
    EXPECT_EQ(byFile.out, PlainMail(*record, message));

    // Standard input, and ./register.dat found in the working directory.
    const ToolRun byStdin = RunTool({}, dir.file("mail.txt"), dir);
    EXPECT_EQ(byStdin.status, 0) << byStdin.err;
    EXPECT_EQ(byStdin.out, PlainMail(*record, message));
}

TEST(RegisterDecipherTool, KeySources) {
    regtest::TempDir dir;
    const auto record = regtest::LongRecord();
    const std::string key = "A key handed over on its own.";
    const auto message = reg::BuildRegistrationMessage(*record, 0, key.c_str(), 586);
    regtest::WriteFile(dir.file("mail.txt"), message.Text());
    regtest::WriteFile(dir.file("key.txt"), key + "\n");
    // Cut values come back as they were sent: 235 characters.
    auto cut = regtest::LongRecord();
    cut->card_number = std::string(235, 'k');
    cut->card_expiry = std::string(235, 'l');
    cut->card_name = std::string(235, 'j');

    const ToolRun byKeyFile = RunTool({"--key-file", dir.file("key.txt"), dir.file("mail.txt")}, "/dev/null", dir);
    EXPECT_EQ(byKeyFile.status, 0) << byKeyFile.err;
    EXPECT_EQ(byKeyFile.out, PlainMail(*cut, message));

    const ToolRun byEnv = RunTool({dir.file("mail.txt")}, "/dev/null", dir, {"REGISTER_CIPHER_KEY=" + key});
    EXPECT_EQ(byEnv.status, 0) << byEnv.err;
    EXPECT_EQ(byEnv.out, PlainMail(*cut, message));
}

TEST(RegisterDecipherTool, BuiltInKeyAndLineFeedOnlyMail) {
    regtest::TempDir dir;  // no register.dat here
    const auto record = regtest::SparseRecord();
    const auto message = reg::BuildRegistrationMessage(*record, 0, reg::kBuiltInCipherKey, 0);
    std::string lfOnly = message.Text();
    for (std::size_t at; (at = lfOnly.find("\r\n")) != std::string::npos;) lfOnly.erase(at, 1);
    regtest::WriteFile(dir.file("mail.txt"), lfOnly);

    std::string expected = PlainMail(*record, message);
    for (std::size_t at; (at = expected.find("\r\n")) != std::string::npos;) expected.erase(at, 1);
    const ToolRun run = RunTool({dir.file("mail.txt")}, "/dev/null", dir);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, expected);
}

TEST(RegisterDecipherTool, ReportsWhatItCannotDecipher) {
    regtest::TempDir dir;
    regtest::WriteFile(dir.file("mail.txt"), "CC Number ---------> not base\r\nOther line\r\n");
    const ToolRun garbled = RunTool({dir.file("mail.txt")}, "/dev/null", dir);
    EXPECT_EQ(garbled.status, 1);
    EXPECT_EQ(garbled.out, "CC Number ---------> not base\r\nOther line\r\n");
    EXPECT_NE(garbled.err.find("line 1"), std::string::npos) << garbled.err;

    const ToolRun missing = RunTool({dir.file("no-such-mail.txt")}, "/dev/null", dir);
    EXPECT_EQ(missing.status, 2);
    const ToolRun noConfig = RunTool({"--config", dir.file("nothing.dat"), dir.file("mail.txt")}, "/dev/null", dir);
    EXPECT_EQ(noConfig.status, 2);
    const ToolRun badOption = RunTool({"--key", "secret"}, "/dev/null", dir);
    EXPECT_EQ(badOption.status, 2);
}

TEST(RegisterDecipherTool, HelpGoesToStandardOutputWithTheExitCodes) {
    regtest::TempDir dir;
    const ToolRun help = RunTool({"--help"}, "/dev/null", dir);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (const char* says : {"usage: register-decipher", "--safe-cells", "--mbox-format", "Exit status:", "  0  ",
                             "  1  ", "  2  "}) {
        EXPECT_NE(help.out.find(says), std::string::npos) << says;
    }
    const ToolRun wrong = RunTool({"--no-such-option"}, "/dev/null", dir);
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.out, "");
    EXPECT_NE(wrong.err.find("usage:"), std::string::npos);
}

// A stranger's mail may carry escape sequences; they reach neither the
// vendor's terminal nor a spreadsheet formula.
TEST(RegisterDecipherTool, WhatAMailCarriesCannotActOnScreenOrSheet) {
    regtest::TempDir dir;
    const std::string escape = "\x1b]0;owned\x07\x1b[2J";
    auto record = regtest::FullRecord();
    record->user_name = "Eve" + escape;
    record->card_name = "EVE\x1b[31m";
    const std::string mail = reg::BuildRegistrationMessage(*record, 0, reg::kBuiltInCipherKey, 586).Text();
    regtest::WriteFile(dir.file("mail.txt"), mail);

    // Into a pipe the mail comes out as it is; onto a terminal escaped.
    const ToolRun piped = RunTool({dir.file("mail.txt")}, "/dev/null", dir);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_NE(piped.out.find("Name -------> Eve" + escape + "\r\n"), std::string::npos);
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const std::string slaveName = ::ttyname(slave);
    const auto started = regtest::StartDecipherTool({dir.file("mail.txt")}, "/dev/null", dir, {}, "tty", slaveName);
    ::close(slave);
    std::string shown;
    char buffer[4096];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 30000) <= 0) break;
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got <= 0) break;  // EIO once the tool has closed the terminal
        shown.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(master);
    EXPECT_EQ(regtest::FinishDecipherTool(started).status, 0);
    EXPECT_EQ(shown.find('\x1b'), std::string::npos);
    EXPECT_NE(shown.find("Name -------> Eve\\x1b]0;owned\\x07\\x1b[2J"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Name on Card ------> EVE\\x1b[31m"), std::string::npos) << shown;

    // Messages name a hostile charset label escaped.
    regtest::WriteFile(dir.file("label.eml"), "Subject: Online Registration\r\n"
                                              "Content-Type: text/plain; charset=\"x\x1b[2Jy\"\r\n\r\nATTN - x\r\n");
    const ToolRun label = RunTool({"--csv", "label.eml"}, "/dev/null", dir);
    EXPECT_EQ(label.status, 1);
    EXPECT_EQ(label.err.find('\x1b'), std::string::npos) << label.err;
    EXPECT_NE(label.err.find("x\\x1b[2jy"), std::string::npos) << label.err;

    // --safe-cells: a cell a spreadsheet would run gets a quote before it.
    auto sheet = regtest::FullRecord();
    sheet->user_name = "=HYPERLINK(\"http://evil.example\",\"Click\")";
    sheet->user_address1 = "+1 Harbour Road";
    sheet->user_address2 = "-2";
    sheet->user_city_state_zip = "@SUM(A1)";
    sheet->user_day_phone = "\t555";
    sheet->user_fax = "555=0142";
    regtest::WriteFile(dir.file("sheet.eml"), reg::BuildRegistrationMessage(*sheet, 0, reg::kBuiltInCipherKey, 586).Text());
    const ToolRun plain = RunTool({"--csv", "sheet.eml"}, "/dev/null", dir);
    EXPECT_NE(plain.out.find(",\"=HYPERLINK(\"\"http://evil.example\"\",\"\"Click\"\")\",jane@"), std::string::npos) << plain.out;
    const ToolRun safe = RunTool({"--csv", "--safe-cells", "sheet.eml"}, "/dev/null", dir);
    EXPECT_EQ(safe.status, 0) << safe.err;
    EXPECT_NE(safe.out.find(",\"'=HYPERLINK(\"\"http://evil.example\"\",\"\"Click\"\")\",jane@home.example,'+1 Harbour Road,'-2,'@SUM(A1),'\t555,555-0199,555=0142,"),
              std::string::npos)
        << safe.out;
    EXPECT_EQ(RunTool({"--safe-cells", "sheet.eml"}, "/dev/null", dir).status, 2);
}

}  // namespace
