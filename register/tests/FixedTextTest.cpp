// The record's fixed-size texts cut on assignment, on character boundaries.
#include "register/core/FixedText.h"
#include "register/core/RegistrationRecord.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>

namespace {

class LocaleGuard {
public:
    explicit LocaleGuard(const char* name) {
        const char* previous = std::setlocale(LC_CTYPE, nullptr);
        saved_ = previous ? previous : "C";
        ok_ = std::setlocale(LC_CTYPE, name) != nullptr;
    }
    ~LocaleGuard() { std::setlocale(LC_CTYPE, saved_.c_str()); }
    bool ok() const { return ok_; }

private:
    std::string saved_;
    bool ok_ = false;
};

TEST(RegisterFixedText, CutsToItsCapacityOnAssignment) {
    const struct {
        std::size_t in;
        std::size_t out;
    } cases[] = {{0, 0}, {1, 1}, {254, 254}, {255, 255}, {256, 255}, {1000, 255}};
    for (const auto& c : cases) {
        reg::Text256 text;
        text = std::string(c.in, 'x');
        EXPECT_EQ(text.size(), c.out) << c.in;
        EXPECT_EQ(std::strlen(text.c_str()), c.out) << c.in;
    }
    reg::IntroductionText intro(std::string(30000, 'i'));
    EXPECT_EQ(intro.size(), 25599u);
}

TEST(RegisterFixedText, ReassigningAShorterValueLeavesNothingBehind) {
    reg::Text256 text = std::string(200, 'a');
    text = "bc";
    EXPECT_EQ(text, "bc");
    EXPECT_STREQ(text.c_str(), "bc");
}

TEST(RegisterFixedText, NeverSplitsAMultiByteCharacter) {
    LocaleGuard utf8("C.UTF-8");
    if (!utf8.ok()) GTEST_SKIP() << "no C.UTF-8 locale";
    const struct {
        std::string in;
        std::size_t out;
    } cases[] = {
        {std::string(254, 'a') + "\xe2\x82\xac", 254},        // euro sign would end at byte 257
        {std::string(252, 'a') + "\xe2\x82\xac", 255},        // ends exactly at 255
        {std::string(253, 'a') + "\xc3\xa9\xc3\xa9", 255},    // the first e-acute fits, the second not
        {std::string(255, 'a') + "\xc3\xa9", 255},
        {std::string(254, 'a') + "\xff\xfe", 255},            // invalid bytes count one each
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        reg::Text256 text = cases[i].in;
        EXPECT_EQ(text.size(), cases[i].out) << "case " << i;
    }
}

TEST(RegisterFixedText, SingleByteLocaleCutsAtTheLimit) {
    LocaleGuard c("C");
    reg::Text256 text = std::string(254, 'a') + "\xe2\x82\xac";
    EXPECT_EQ(text.size(), 255u);
}

// The record's one-line fields take pasted lines as one line; the
// introduction keeps its line breaks.
TEST(RegisterFixedText, RecordFieldsTurnLineBreaksIntoBlanks) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"A\r\nB", "A B"},
        {"A\rB", "A B"},
        {"A\nB", "A B"},
        {"A\n\rB", "A  B"},  // LF CR is two line ends
        {"\r\n\r\n", "  "},
        {"Sales\r\nBcc: spy@evil.example", "Sales Bcc: spy@evil.example"},
        {"no break", "no break"},
    };
    for (const auto& c : cases) {
        reg::Text256 text = c.in;
        EXPECT_EQ(text, c.out) << testing::PrintToString(c.in);
    }
    // Blanks first, then the cut: a break just past the limit cannot come back.
    reg::Text256 text = std::string(254, 'a') + "\r\nB";
    EXPECT_EQ(text, std::string(254, 'a') + " ");
    reg::IntroductionText intro("Hello\r\nWorld\r\n");
    EXPECT_EQ(intro, "Hello\r\nWorld\r\n");
}

}  // namespace
