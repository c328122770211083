// The order form file, against hand-written expected files.
#include "register/core/OrderForm.h"
#include "RegisterTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using regtest::kGoldenCases;

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(RegisterOrderForm, MatchesGoldenFiles) {
    regtest::TempDir dir;
    for (const auto& c : kGoldenCases) {
        SCOPED_TRACE(c.name);
        const auto record = regtest::GoldenRecord(c.name);
        const std::string path = dir.file(std::string("form_") + c.name);
        ASSERT_EQ(reg::WriteOrderForm(*record, c.free_registration, path), 0);
        EXPECT_EQ(regtest::ReadFile(path), regtest::Fixture(std::string("orderform_") + c.name + ".txt"));
    }
}

TEST(RegisterOrderForm, OptionalBlocksFollowTheirFlags) {
    auto record = regtest::FullRecord();
    for (auto* field : {&record->company, &record->contact, &record->company_address1, &record->company_address2,
                        &record->company_address3, &record->company_fax, &record->recipient_email}) {
        field->clear();
    }
    record->questions_enabled = 0;
    const std::string text = reg::OrderFormText(*record, 1);
    EXPECT_TRUE(text.starts_with("MAIL ORDER FORM TO:\r\n\r\n=======================================\r\n"
                                 "Product Order Form\r\n"));
    EXPECT_TRUE(text.ends_with("\r\nFax: 555-0142\r\n")) << "a free registration without questions ends here";
    EXPECT_EQ(text.find("Questionaire"), std::string::npos);

    // Any nonzero flag turns the questionnaire on.
    record->questions_enabled = 7;
    EXPECT_NE(reg::OrderFormText(*record, 1).find("Answers to Questionaire"), std::string::npos);
}

TEST(RegisterOrderForm, FileIsForItsOwnerOnlyAndReplacesAnOldOne) {
    regtest::TempDir dir;
    const auto record = regtest::FullRecord();
    const std::string fresh = dir.file("RegistrationForm");
    ASSERT_EQ(reg::WriteOrderForm(*record, 0, fresh), 0);
    EXPECT_EQ(ModeOf(fresh), 0600u);

    const std::string old = dir.file("registration.txt");
    regtest::WriteFile(old, std::string(5000, '#'));
    ASSERT_EQ(::chmod(old.c_str(), 0644), 0);
    ASSERT_EQ(reg::WriteOrderForm(*record, 0, old), 0);
    EXPECT_EQ(ModeOf(old), 0600u);
    EXPECT_EQ(regtest::ReadFile(old), reg::OrderFormText(*record, 0));
}

TEST(RegisterOrderForm, FailuresReturnMinusOne) {
    regtest::TempDir dir;
    const auto record = regtest::FullRecord();
    const std::string missingDir = dir.file("no-such-folder/RegistrationForm");
    EXPECT_EQ(reg::WriteOrderForm(*record, 0, missingDir), -1);
    EXPECT_FALSE(std::filesystem::exists(missingDir));

    EXPECT_EQ(reg::WriteOrderForm(*record, 0, dir.path().string()), -1) << "a folder is not a file";

    // The open succeeds but every write fails: the form was not written.
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_EQ(reg::WriteOrderForm(*record, 0, "/dev/full"), -1);
    }
}

}  // namespace
