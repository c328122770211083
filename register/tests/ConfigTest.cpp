// register.dat loading, the introduction lines and the payment code.
#include "register/core/OrderForm.h"
#include "register/core/PaymentMethods.h"
#include "register/core/RegisterConfig.h"
#include "register/core/RegistrationMessage.h"
#include "RegisterTestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Keeps every failure as a (text, caption) pair in order, so tests check the count and wording
// instead of a message box appearing.
struct RecordingReport : reg::FailureReport {
    std::vector<std::pair<std::string, std::string>> shown;
    void ShowFailure(const std::string& text, const std::string& caption) override { shown.emplace_back(text, caption); }
};

// Loads `contents` as register.dat from a fresh folder.
std::unique_ptr<reg::RegistrationRecord> Load(const std::string& contents, RecordingReport& report) {
    // A fresh folder per call, so no register.dat from an earlier case is read.
    regtest::TempDir dir;
    regtest::WriteFile(dir.file("register.dat"), contents);
    auto record = std::make_unique<reg::RegistrationRecord>();
    // The file is loaded into a default-constructed record through LoadRegistrationConfig
    // directly, not through CreateRegistrationRecord.
    reg::LoadRegistrationConfig(*record, dir.file("register.dat"), report);
    return record;
}

// For files that must load cleanly: any failure shown fails the test, but the record is still
// returned so the caller's checks run.
std::unique_ptr<reg::RegistrationRecord> Load(const std::string& contents) {
    RecordingReport report;
    auto record = Load(contents, report);
    EXPECT_TRUE(report.shown.empty());
    return record;
}

// Every text field of the record, with how a record without register.dat holds it.
struct FieldDefault {
    // The name labels a failed check, since the pointer alone prints nothing readable.
    const char* name;
    reg::Text256 reg::RegistrationRecord::*field;
    const char* value;
};
// One table serves two tests: the expected values here are checked after start-up without a file,
// while NewRecordIsEmpty uses only the names and members.
const FieldDefault kFieldDefaults[] = {
    {"user_name", &reg::RegistrationRecord::user_name, ""},
    {"user_address1", &reg::RegistrationRecord::user_address1, ""},
    {"user_address2", &reg::RegistrationRecord::user_address2, ""},
    {"user_city_state_zip", &reg::RegistrationRecord::user_city_state_zip, ""},
    {"user_day_phone", &reg::RegistrationRecord::user_day_phone, ""},
    {"user_evening_phone", &reg::RegistrationRecord::user_evening_phone, ""},
    {"user_email", &reg::RegistrationRecord::user_email, ""},
    {"user_fax", &reg::RegistrationRecord::user_fax, ""},
    {"mail_server", &reg::RegistrationRecord::mail_server, ""},
    {"card_type", &reg::RegistrationRecord::card_type, ""},
    {"card_name", &reg::RegistrationRecord::card_name, ""},
    {"card_number", &reg::RegistrationRecord::card_number, ""},
    {"card_expiry", &reg::RegistrationRecord::card_expiry, ""},
    {"company", &reg::RegistrationRecord::company, "On-line Registration"},
    {"product", &reg::RegistrationRecord::product, ""},
    {"version", &reg::RegistrationRecord::version, "1.0"},
    {"contact", &reg::RegistrationRecord::contact, "Online Product Registration"},
    {"company_address1", &reg::RegistrationRecord::company_address1, ""},
    {"company_address2", &reg::RegistrationRecord::company_address2, ""},
    {"company_address3", &reg::RegistrationRecord::company_address3, ""},
    {"web_site", &reg::RegistrationRecord::web_site, ""},
    {"recipient_email", &reg::RegistrationRecord::recipient_email, reg::kBuiltInRecipientEmail},
    {"company_fax", &reg::RegistrationRecord::company_fax, "On-line Registration"},
    {"answer_heard", &reg::RegistrationRecord::answer_heard, ""},
    {"answer_purchased", &reg::RegistrationRecord::answer_purchased, ""},
    {"answer_used_at", &reg::RegistrationRecord::answer_used_at, ""},
    {"answer_os", &reg::RegistrationRecord::answer_os, ""},
};

// A record as start-up leaves it without a readable register.dat: a free
// registration, no questionnaire, no web site, every field at its default.
void ExpectDefaultRecord(const reg::RegistrationRecord& r) {
    // The introduction is not in the table because its default, "Welcome", differs from a field's.
    EXPECT_EQ(r.introduction, "Welcome");
    for (const FieldDefault& f : kFieldDefaults) EXPECT_EQ(r.*(f.field), f.value) << f.name;
    EXPECT_EQ(r.questions_enabled, 0);
    EXPECT_EQ(r.payment_code, '0');
    // A fresh table is made because DecodePaymentCode writes the enabled flags.
    auto methods = reg::MakePaymentMethods();
    // Code '0' decodes as a free registration (1) and leaves all four methods disabled.
    EXPECT_EQ(reg::DecodePaymentCode(r.payment_code, methods), 1);
    for (const auto& m : methods) EXPECT_EQ(m.enabled, 0) << m.name;
}

// A plain construction leaves every field empty, with c_str still giving a terminated "".
// payment_code is '\0' here; the '0' of the defaults comes from start-up.
TEST(RegisterConfig, NewRecordIsEmpty) {
    const reg::RegistrationRecord r;
    EXPECT_TRUE(r.introduction.empty());
    EXPECT_STREQ(r.introduction.c_str(), "");
    for (const FieldDefault& f : kFieldDefaults) {
        EXPECT_TRUE((r.*(f.field)).empty()) << f.name;
        EXPECT_STREQ((r.*(f.field)).c_str(), "") << f.name;
    }
    EXPECT_EQ(r.questions_enabled, 0);
    EXPECT_EQ(r.payment_code, '\0');
}

// CreateRegistrationRecord reads register.dat from the current directory. Here there is none, so
// no failure is shown and every default holds.
TEST(RegisterConfig, NoFileInTheCurrentDirectoryGivesTheDefaults) {
    regtest::TempDir dir;
    regtest::WorkingDirectory cwd(dir.path());
    RecordingReport report;
    const auto record = reg::CreateRegistrationRecord(report);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(report.shown.empty());
    ExpectDefaultRecord(*record);
    EXPECT_TRUE(record->recipient_email.view().ends_with(".example"));
    // With no file, there is no CipherKey line, so the built-in key is used.
    EXPECT_EQ(reg::ReadCipherKey(reg::ConfigPathInCurrentDirectory(report)), reg::kBuiltInCipherKey);
}

// A register.dat that is no regular file, or far too large, never holds up
// start-up: it reads as a missing file, or only its first MiB counts.
TEST(RegisterConfig, OddConfigurationFilesStartWithTheDefaults) {
    // The settings come first in the file, so they lie within the part that is read.
    const std::string paid = "[Information]\r\nProduct=Widget Studio\r\nCreditCard ID=5\r\n";
    const struct {
        const char* name;
        std::function<void(const std::string&)> make;
        bool defaults;
    } cases[] = {
        {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, true},
        {"link to /dev/zero", [](const std::string& p) { ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0); }, true},
        {"folder", [](const std::string& p) { ASSERT_TRUE(std::filesystem::create_directory(p)); }, true},
        {"huge file of zeros",
         [](const std::string& p) {
             regtest::WriteFile(p, "");
             // 1 << 30 is 1073741824 bytes; truncate makes the file sparse, so the test uses no
             // real disk. The zeros hold no settings, so the defaults are expected.
             ASSERT_EQ(::truncate(p.c_str(), off_t{1} << 30), 0);  // 1 GiB, sparse
         },
         true},
        {"huge file with its settings first",
         [&paid](const std::string& p) {
             // 3 << 20 is 3 MiB of '-' on a ';' comment line. This pushes "Product=late" past the
             // first MiB, so the early "Widget Studio" and payment code '5' must survive.
             regtest::WriteFile(p, paid + ";" + std::string(std::size_t{3} << 20, '-') + "\r\nProduct=late\r\n");
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        regtest::TempDir dir;
        c.make(dir.file("register.dat"));
        // Each case gets its own folder and current directory, so the cases cannot see each
        // other's file.
        regtest::WorkingDirectory cwd(dir.path());
        RecordingReport report;
        const auto record = reg::CreateRegistrationRecord(report);
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(report.shown.empty());
        // kConfigFileName is a bare name, resolved against the current directory. No case holds a
        // CipherKey line, so the built-in key is expected.
        EXPECT_EQ(reg::ReadCipherKey(reg::kConfigFileName), reg::kBuiltInCipherKey);
        if (c.defaults) {
            ExpectDefaultRecord(*record);
        } else {
            EXPECT_EQ(record->product, "Widget Studio");
            EXPECT_EQ(record->payment_code, '5');
        }
    }
}

// Old files end their lines with CR alone; the settings still count, so a
// paid registration stays paid.
TEST(RegisterConfig, CrOnlyLineEndsReadLikeCrLf) {
    // The same settings are read with each of the three line endings in turn, and must give
    // identical results.
    for (const char* end : {"\r", "\n", "\r\n"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(end)));
        const std::string e = end;
        const auto r = Load("[Information]" + e + "CreditCard ID=5" + e + "Product=Widget Studio" + e + "Questions=1" +
                            e + "[CustomerIntroduction]" + e + "LineCount=2" + e + "Line 01=Hello" + e +
                            "Line 02=World" + e);
        EXPECT_EQ(r->payment_code, '5');
        auto methods = reg::MakePaymentMethods();
        // '5' is not '0', so the registration is not free (0).
        EXPECT_EQ(reg::DecodePaymentCode(r->payment_code, methods), 0);
        EXPECT_EQ(r->product, "Widget Studio");
        EXPECT_EQ(r->questions_enabled, 1);
        // Introduction lines are joined with CR LF after each, whatever ending the file used.
        EXPECT_EQ(r->introduction, "Hello\r\nWorld\r\n");
    }
}

// A Windows-1252 register.dat reaches the record, the mail and the order form
// as the same UTF-8 text.
TEST(RegisterConfig, Windows1252FileGivesOneEncodingEverywhere) {
    // The single high bytes are Windows-1252; the constants below are the UTF-8 forms the record
    // must hold.
    const auto r = Load("[Information]\r\nCompany=M\xFCller & S\xF6hne\r\nContact=Fr\xE4ulein Ren\xE9\r\n"
                        "Product=Widget\x99 Studio\r\n");
    const std::string company = "M\xC3\xBCller & S\xC3\xB6hne";
    const std::string contact = "Fr\xC3\xA4ulein Ren\xC3\xA9";
    EXPECT_EQ(r->company, company);
    EXPECT_EQ(r->contact, contact);
    EXPECT_EQ(r->product, "Widget\xE2\x84\xA2 Studio");
    const std::string mail = reg::BuildRegistrationMessage(*r, 1, reg::kBuiltInCipherKey, 586).Text();
    // In the header the contact passes through HeaderText, while in the body it appears as stored.
    EXPECT_NE(mail.find("TO: " + reg::HeaderText(contact) + "\r\n"), std::string::npos);
    EXPECT_NE(mail.find("ATTN - " + contact + "\r\n"), std::string::npos);
    // The body is declared as UTF-8, matching the bytes the record now holds.
    EXPECT_NE(mail.find("MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"), std::string::npos);
    const std::string form = reg::OrderFormText(*r, 1);
    EXPECT_NE(form.find(company + "\r\nATTN: " + contact + "\r\n"), std::string::npos);
}

// "Unicode" as Windows editors save it: UTF-16 with a byte-order mark, either byte order,
// characters beyond the first plane included.
TEST(RegisterConfig, Utf16FileIsReadLikeAnyOther) {
    // The \U escape lies beyond the first plane, so it takes two char16_t units, a surrogate pair.
    const std::u16string text = u"[Information]\r\nCompany=M\u00FCller & S\u00F6hne\r\nCreditCard ID=5\r\n"
                                u"Username=sales@acme.example\r\nProduct=Widget \U0001F680\r\nQuestions=1\r\n"
                                u"[CustomerIntroduction]\r\nLineCount=1\r\nLine 01=\u65E5\u672C\r\n";
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        // The byte-order mark comes first, in the order chosen for this pass.
        std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (const char16_t unit : text) {
            // Each unit is split into its two bytes; unit 0x1234, for example, is written 34 12
            // little-endian and 12 34 big-endian.
            const char high = static_cast<char>(unit >> 8);
            const char low = static_cast<char>(unit & 0xFF);
            bytes += bigEndian ? std::string{high, low} : std::string{low, high};
        }
        const auto r = Load(bytes);
        EXPECT_EQ(r->company, "M\xC3\xBCller & S\xC3\xB6hne");
        EXPECT_EQ(r->payment_code, '5');
        // The Username key fills recipient_email.
        EXPECT_EQ(r->recipient_email, "sales@acme.example");
        EXPECT_EQ(r->product, "Widget \xF0\x9F\x9A\x80");
        EXPECT_EQ(r->questions_enabled, 1);
        EXPECT_EQ(r->introduction, "\xE6\x97\xA5\xE6\x9C\xAC\r\n");
    }
    // A broken surrogate pair is one replacement character, not lost text.
    std::string broken_bytes = "\xFF\xFE";
    // Each ASCII character followed by a zero byte is its UTF-16 little-endian form.
    for (const char c : std::string("[Information]\nProduct=a")) broken_bytes += std::string{c, '\0'};
    // The four-byte length keeps the zero bytes. The units are 0xD800, a high surrogate, then 'b'
    // with no low surrogate after it.
    broken_bytes += std::string("\x00\xD8" "b\0", 4);
    const auto broken = Load(broken_bytes);
    // The lone surrogate becomes one UTF-8 replacement character between the intact "a" and "b".
    EXPECT_EQ(broken->product, "a\xEF\xBF\xBD" "b");
}

TEST(RegisterConfig, ReadsTheFileFromTheCurrentDirectory) {
    regtest::TempDir dir;
    regtest::WriteFile(dir.file("register.dat"), "[Information]\r\nProduct=Widget Studio\r\n");
    regtest::WorkingDirectory cwd(dir.path());
    RecordingReport report;
    const auto record = reg::CreateRegistrationRecord(report);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->product, "Widget Studio");
}

TEST(RegisterConfig, MissingCurrentDirectoryIsReportedAndLoadingGoesOn) {
    regtest::TempDir dir;
    const auto gone = dir.path() / "gone";
    std::filesystem::create_directory(gone);
    regtest::WorkingDirectory cwd(gone);
    // The directory is removed while it is current, so asking for the current directory fails.
    std::filesystem::remove(gone);
    RecordingReport report;
    const auto record = reg::CreateRegistrationRecord(report);
    ASSERT_NE(record, nullptr);
    // Exactly one failure is shown, and loading still ends with the defaults in place.
    ASSERT_EQ(report.shown.size(), 1u);
    EXPECT_EQ(report.shown[0].first, "Getting current directory failed");
    EXPECT_EQ(report.shown[0].second, "FAIL");
    EXPECT_EQ(record->company, "On-line Registration");
}

// A value past the 255-character limit is cut on a character boundary, in
// [Information] and in the introduction lines alike.
TEST(RegisterConfig, LongValuesAreNeverCutInsideACharacter) {
    // The previous locale is saved so it can be restored. C.UTF-8 makes the cut count UTF-8
    // characters, as main arranges at start-up; the test is skipped where that locale is missing.
    const std::string previous = std::setlocale(LC_CTYPE, nullptr);
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    std::string accents;
    for (int i = 0; i < 200; ++i) accents += "\xC3\xA9";  // 200 x e-acute, 400 bytes
    const auto r = Load("[Information]\r\nProduct=" + accents + "\r\n[CustomerIntroduction]\r\nLineCount=1\r\nLine 01=" +
                        accents + "\r\n");
    // The locale is restored before the checks, so a failing check cannot leave it changed for
    // later tests.
    std::setlocale(LC_CTYPE, previous.c_str());
    // 255 bytes would split the 128th two-byte character, so the cut keeps 254 bytes: 127 whole
    // characters.
    EXPECT_EQ(std::string(r->product), accents.substr(0, 254));
    EXPECT_EQ(std::string(r->introduction), accents.substr(0, 254) + "\r\n");
}

TEST(RegisterConfig, EveryInformationKeyGoesIntoItsField) {
    const std::string longValue(300, 'z');
    // The section and key names differ in case from the usual spelling, the blanks around "=" and
    // after the value are dropped, and the ';' line is skipped.
    const auto r = Load(
        "; a comment\r\n"
        "[information]\r\n"
        "INTRODUCTION = Hello there  \r\n"
        "CreditCard ID=?\r\n"
        "company=Acme Widgets Ltd\r\n"
        "Fax=555-0123\r\n"
        "Product=Widget Studio\r\n"
        "Address1=1 Industrial Way\r\n"
        "Address2=Suite 400\r\n"
        "Address3=" + longValue + "\r\n"
        "Version=2.1\r\n"
        "Username=orders@acme.example\r\n"
        "Contact=Sales Department\r\n"
        "WebSite=www.acme.example\r\n"
        "Questions=1\r\n");
    EXPECT_EQ(r->introduction, "Hello there");
    EXPECT_EQ(r->payment_code, '?');
    EXPECT_EQ(r->company, "Acme Widgets Ltd");
    EXPECT_EQ(r->company_fax, "555-0123");
    EXPECT_EQ(r->product, "Widget Studio");
    EXPECT_EQ(r->company_address1, "1 Industrial Way");
    EXPECT_EQ(r->company_address2, "Suite 400");
    // The 300-character value is cut to the 255-character limit.
    EXPECT_EQ(r->company_address3, std::string(255, 'z'));
    EXPECT_EQ(r->version, "2.1");
    EXPECT_EQ(r->recipient_email, "orders@acme.example");
    EXPECT_EQ(r->contact, "Sales Department");
    EXPECT_EQ(r->web_site, "www.acme.example");
    EXPECT_EQ(r->questions_enabled, 1);
}

TEST(RegisterConfig, IntroductionLines) {
    std::string hundred = "[CustomerIntroduction]\r\nLineCount=100\r\n";
    std::string hundredExpected;
    for (int i = 1; i <= 99; ++i) {
        char line[32];
        // %02d pads 1 to "01".
        std::snprintf(line, sizeof line, "Line %02d=text %d\r\n", i, i);
        hundred += line;
        hundredExpected += "text " + std::to_string(i) + "\r\n";
    }
    hundred += "Line :0=past nine\r\n";
    hundredExpected += "past nine\r\n";

    // A missing line reads as "** LINE ERROR **", and an empty line keeps its place unless only
    // empty lines follow it. A count that is 0, negative, missing or not a number falls back to
    // the Introduction key.
    const struct {
        const char* name;
        std::string lines;  // the [CustomerIntroduction] section
        std::string expected;
    } cases[] = {
        {"three with an empty middle", "LineCount=3\r\nLine 01=Hello\r\nLine 02=\r\nLine 03=World\r\n",
         "Hello\r\n\r\nWorld\r\n"},
        {"two with an empty last", "LineCount=2\r\nLine 01=Hello\r\nLine 02=\r\n", "Hello\r\n"},
        {"two with one missing", "LineCount=2\r\nLine 01=Hello\r\n", "Hello\r\n** LINE ERROR **\r\n"},
        {"one empty line", "LineCount=1\r\nLine 01=\r\n", ""},
        {"count 0", "LineCount=0\r\nLine 01=Hello\r\n", "Intro text"},
        {"count missing", "Line 01=Hello\r\n", "Intro text"},
        {"count negative", "LineCount=-3\r\nLine 01=Hello\r\n", "Intro text"},
        {"count not a number", "LineCount=abc\r\nLine 01=Hello\r\n", "Intro text"},
        {"nine to ten", "LineCount=11\r\nLine 09=nine\r\nLine 10=ten\r\nLine 11=eleven\r\n",
         [] {
             std::string s;
             for (int i = 1; i <= 8; ++i) s += "** LINE ERROR **\r\n";
             return s + "nine\r\nten\r\neleven\r\n";
         }()},
        {"key names ignore case", "linecount=1\r\nLINE 01=Upper\r\n", "Upper\r\n"},
    };
    for (const auto& c : cases) {
        // [Information] supplies "Intro text", the introduction used when the count gives no
        // lines.
        const auto r = Load("[Information]\r\nIntroduction=Intro text\r\n[CustomerIntroduction]\r\n" + c.lines);
        EXPECT_EQ(r->introduction, c.expected) << c.name;
    }
    EXPECT_EQ(Load(hundred)->introduction, hundredExpected) << "a hundred lines";
}

TEST(RegisterConfig, IntroductionIsCutTo25599Characters) {
    // 99 lines of 250 characters plus CR LF make 24948 bytes, and 101 markers of 18 bytes add
    // 1818. The 26766 total exceeds 25599, so the cut falls among the markers.
    std::string ini = "[CustomerIntroduction]\r\nLineCount=200\r\n";
    std::string joined;
    for (int i = 1; i <= 99; ++i) {
        const std::string line(250, static_cast<char>('A' + i % 26));
        char key[16];
        std::snprintf(key, sizeof key, "Line %02d=", i);
        ini += key + line + "\r\n";
        joined += line + "\r\n";
    }
    // Lines 100 to 200 are missing and read as the marker text.
    for (int i = 100; i <= 200; ++i) joined += "** LINE ERROR **\r\n";
    ASSERT_GT(joined.size(), 25599u);
    const auto r = Load(ini);
    EXPECT_EQ(r->introduction.size(), 25599u);
    EXPECT_EQ(r->introduction, joined.substr(0, 25599));

    // The largest count still ends, with the kept text full of markers.
    std::string markers;
    while (markers.size() < 25599) markers += "** LINE ERROR **\r\n";
    // 25599 bytes hold 1422 whole 18-byte markers (25596 bytes) plus the first 3 bytes of the
    // next. The count of 2147483647 must still yield this result.
    EXPECT_EQ(Load("[CustomerIntroduction]\r\nLineCount=2147483647\r\n")->introduction, markers.substr(0, 25599));
}

// Only the first character of the value is kept. "12" gives '1', which enables VISA alone; an
// empty value gives '\0', which is neither free nor enables anything; no line at all keeps the
// default '0'.
TEST(RegisterConfig, CreditCardIdKeepsItsFirstCharacter) {
    const struct {
        const char* line;
        char code;
        std::int32_t free_registration;
        std::array<int, 4> enabled;
    } cases[] = {
        {"CreditCard ID=12\r\n", '1', 0, {1, 0, 0, 0}},
        {"CreditCard ID=\r\n", '\0', 0, {0, 0, 0, 0}},
        {"CreditCard ID=A\r\n", 'A', 0, {0, 0, 0, 0}},
        {"CreditCard ID=5\r\n", '5', 0, {1, 0, 1, 0}},
        {"CreditCard ID=0\r\n", '0', 1, {0, 0, 0, 0}},
        {"", '0', 1, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const auto r = Load(std::string("[Information]\r\n") + c.line);
        EXPECT_EQ(r->payment_code, c.code) << c.line;
        auto methods = reg::MakePaymentMethods();
        EXPECT_EQ(reg::DecodePaymentCode(r->payment_code, methods), c.free_registration) << c.line;
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(methods[i].enabled, c.enabled[i]) << c.line << " #" << i;
    }
}

TEST(RegisterConfig, QuestionsIsAnInteger) {
    const struct {
        const char* value;
        bool enabled;
    } cases[] = {{"abc", false}, {"2", true}, {"0", false}, {"-1", false}, {"", false}, {"1x", true},
                 {"99999999999", true}};
    // Questions is read as a leading integer: "1x" counts as 1, "abc" as 0. A negative or very
    // large value never leaves questions_enabled below 0.
    for (const auto& c : cases) {
        const auto r = Load(std::string("[Information]\r\nQuestions=") + c.value + "\r\n");
        EXPECT_EQ(r->questions_enabled != 0, c.enabled) << c.value;
        EXPECT_GE(r->questions_enabled, 0) << c.value;
    }
    EXPECT_EQ(Load("[Information]\r\nQuestions=2\r\n")->questions_enabled, 2);
}

TEST(RegisterConfig, PaymentCodeDecoding) {
    auto methods = reg::MakePaymentMethods();
    ASSERT_EQ(methods[0].name, "VISA");
    ASSERT_EQ(methods[1].name, "MASTERCARD");
    ASSERT_EQ(methods[2].name, "DISCOVER");
    ASSERT_EQ(methods[3].name, "AMERICAN EXPRESS");
    // Every char value is tried. v is its distance from '0': only '0' is free, and for v from 1 to
    // 15 each set bit enables one method. For example, '?' is '0' + 15 and enables all four.
    for (int code = 0; code < 256; ++code) {
        const int v = code - '0';
        // Stale flags from an earlier decode must not survive.
        for (auto& m : methods) m.enabled = 1;
        const std::int32_t isFree = reg::DecodePaymentCode(static_cast<char>(code), methods);
        EXPECT_EQ(isFree, v == 0 ? 1 : 0) << code;
        for (int bit = 0; bit < 4; ++bit) {
            const int expected = (v >= 1 && v <= 15 && (v & (1 << bit))) ? 1 : 0;
            EXPECT_EQ(methods[bit].enabled, expected) << "code " << code << " bit " << bit;
        }
    }
}

TEST(RegisterConfig, CipherKeySetting) {
    regtest::TempDir dir;
    const std::string path = dir.file("register.dat");
    // With no file at all, the built-in key is used.
    EXPECT_EQ(reg::ReadCipherKey(path), reg::kBuiltInCipherKey) << "no file";
    const struct {
        std::string line;
        std::string key;
    } cases[] = {
        {"CipherKey = Our own key sentence.  ", "Our own key sentence."},
        {"CipherKey=", reg::kBuiltInCipherKey},
        {"Product=x", reg::kBuiltInCipherKey},
        {"CipherKey=" + std::string(300, 'k'), std::string(255, 'k')},
    };
    for (const auto& c : cases) {
        // The same file is rewritten for each case, so only that case's line is present.
        regtest::WriteFile(path, "[Information]\r\n" + c.line + "\r\n");
        // The key is trimmed of blanks and cut to 255 characters; an empty or absent key gives the
        // built-in one.
        EXPECT_EQ(reg::ReadCipherKey(path), c.key) << c.line;
    }
}

}  // namespace
