// The vendor's tool, run as a real child process on mails the program built.
#include "register/core/RegisterConfig.h"
#include "register/core/RegistrationMessage.h"
#include "DecipherToolRun.h"
#include "RegisterTestSupport.h"

#include <gtest/gtest.h>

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

}  // namespace
