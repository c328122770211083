// The registration mail, row by row, against hand-written expected files.
#include "register/core/RegisterConfig.h"
#include "register/core/RegistrationMessage.h"
#include "RegisterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <clocale>
#include <random>
#include <regex>

namespace {

using regtest::kGoldenCases;

// Each card row begins with one of these labels, followed by the enciphered value up to the row's
// CR LF.
constexpr std::array<std::string_view, 3> kCardLabels = {
    "CC Number ---------> ",
    "Expiration Date ---> ",
    "Name on Card ------> ",
};

// True only when every byte is printable and not a blank in the current locale. Empty text counts
// as true.
bool IsGroupText(std::string_view text) {
    for (const char c : text) {
        if (!std::isgraph(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// Replaces each enciphered card value by "{{plain}}", after checking its form.
std::string WithCardValuesDeciphered(const reg::RegistrationMessage& message, const char* key) {
    // Rows are joined into one string in order, so the result compares directly with a golden
    // file.
    std::string text;
    for (const std::string& row : message.rows) {
        std::string_view view = row;
        bool card = false;
        for (const auto label : kCardLabels) {
            if (!view.starts_with(label)) continue;
            const std::size_t end = view.find("\r\n");
            // Every row ends in CR LF, so end is found, and the value runs from the label to it.
            const std::string_view encoded = view.substr(label.size(), end - label.size());
            const std::string plain = reg::DecryptCardField(encoded, key);
            // Four characters are used per started group of three bytes, plus one extra group when
            // the length is a multiple of three. For example, 16 bytes gives 16+3 over 3 = 6
            // groups, so 24 characters.
            EXPECT_EQ(encoded.size(), 4 * ((plain.size() + 3) / 3)) << row;
            EXPECT_TRUE(IsGroupText(encoded)) << row;
            // The plain value is wrapped in double braces. The CR LF and anything after it are
            // kept as they were.
            text += std::string(label) + "{{" + plain + "}}" + std::string(view.substr(end));
            card = true;
        }
        // No two labels share a start, so a row is either rewritten once or copied unchanged.
        if (!card) text += row;
    }
    return text;
}

// Each character adds its 6-bit index in kDigits to the bit buffer. Whenever 8 or more bits are
// waiting, the top 8 of them become one byte. For example, two characters hold 12 bits, which
// gives one byte and leaves 4 bits. Decoding stops at the first padding sign.
std::string Base64Decoded(std::string_view text) {
    static const std::string kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        if (c == '=') break;
        bits = (bits << 6) | static_cast<std::uint32_t>(kDigits.find(c));
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

TEST(RegisterMessage, MatchesGoldenFiles) {
    for (const auto& c : kGoldenCases) {
        SCOPED_TRACE(c.name);
        const auto record = regtest::GoldenRecord(c.name);
        // A fixed message id and the built-in key make the built mail comparable with a fixture.
        // The fixture holds the card values in plain text inside braces.
        const auto message = reg::BuildRegistrationMessage(*record, c.free_registration, reg::kBuiltInCipherKey,
                                                           c.processorType, regtest::kGoldenMessageId);
        EXPECT_EQ(WithCardValuesDeciphered(message, reg::kBuiltInCipherKey),
                  regtest::Fixture(std::string("message_") + c.name + ".txt"));
    }
}

TEST(RegisterMessage, PiecesAndProgressMark) {
    for (const auto& c : kGoldenCases) {
        SCOPED_TRACE(c.name);
        const auto record = regtest::GoldenRecord(c.name);
        // Without a message id argument the mail has no Message-ID row. The withId build below
        // shows the shift that one row causes.
        const auto message = reg::BuildRegistrationMessage(*record, c.free_registration, "key", c.processorType);
        // Rows 34 to 37, or row 33 for a free registration.
        ASSERT_EQ(message.rows.size(), c.free_registration ? 36u : 39u);
        // The first 29 rows are the part sent before the progress step. The last of them is the OS
        // answer, cut to 256 bytes, followed by a blank line.
        ASSERT_EQ(message.progress_mark, 29u);
        for (const auto& row : message.rows) {
            ASSERT_TRUE(row.ends_with("\r\n")) << row;
            // Every line break of a piece is CR LF: no bare LF and no lone CR.
            for (std::size_t i = 0; i < row.size(); ++i) {
                if (row[i] == '\n') {
                    ASSERT_TRUE(i > 0 && row[i - 1] == '\r') << row;
                }
                if (row[i] == '\r') {
                    ASSERT_TRUE(i + 1 < row.size() && row[i + 1] == '\n') << row;
                }
            }
        }
        // Row 3 is the folded TO field: two lines in one piece.
        EXPECT_TRUE(message.rows[2].starts_with("TO: "));
        // A CR LF followed by a blank starts the folded continuation line carrying the address in
        // angle brackets.
        EXPECT_NE(message.rows[2].find("\r\n <"), std::string::npos);
        EXPECT_EQ(message.BeforeProgressMark().size(), 29u);
        EXPECT_EQ(message.BeforeProgressMark().back(), record->answer_os.str().substr(0, 256) + "\r\n\r\n");
        EXPECT_EQ(message.AfterProgressMark().front(), "\r\n");
        EXPECT_EQ(message.AfterProgressMark().back().rfind("Processor --> ", 0), 0u);

        // The Message-ID row follows the Subject row, before the progress step.
        const auto withId =
            reg::BuildRegistrationMessage(*record, c.free_registration, "key", c.processorType, "<a.b@c.example>");
        // The id row sits at index 4, right after Subject. It moves the mark by one and leaves
        // every row after the mark unchanged.
        ASSERT_EQ(withId.rows.size(), message.rows.size() + 1);
        EXPECT_EQ(withId.rows[3], "Subject: Online Registration\r\n");
        EXPECT_EQ(withId.rows[4], "Message-ID: <a.b@c.example>\r\n");
        EXPECT_EQ(withId.progress_mark, message.progress_mark + 1);
        EXPECT_TRUE(std::equal(withId.AfterProgressMark().begin(), withId.AfterProgressMark().end(),
                               message.AfterProgressMark().begin(), message.AfterProgressMark().end()));
    }
}

// Every mail the wizard sends carries an identifier of its own, at the sender's domain
// (else this machine's); a test may fix it.
TEST(RegisterMessage, NewMessageIdIsUniqueAndWellFormed) {
    // The form is 14 digits, a dot, 16 lowercase hex digits, then @ and a domain of dot-separated
    // labels made of letters, digits and hyphens. The group captures that domain.
    const std::regex form(R"(<\d{14}\.[0-9a-f]{16}@([A-Za-z0-9-]+(\.[A-Za-z0-9-]+)*)>)");
    const struct {
        const char* email;
        // An address whose domain does not fit the form, or an address with no domain at all,
        // falls back to the machine's name. For those cases only the form and uniqueness are
        // checked.
        const char* domain;  // null: this machine's name, or localhost
    } cases[] = {{"jane@home.example", "home.example"},
                 {"", nullptr},
                 {"unknown", nullptr},
                 {"x@[127.0.0.1]", nullptr},
                 {"x@bad domain.example>", nullptr},
                 {"J\xC3\xBCrgen@m\xC3\xBCller.example", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.email);
        reg::RegistrationRecord record;
        record.user_email = c.email;
        const std::string first = reg::NewMessageId(record);
        // Two ids made for the same record must still differ.
        const std::string second = reg::NewMessageId(record);
        std::smatch match;
        ASSERT_TRUE(std::regex_match(first, match, form)) << first;
        EXPECT_NE(first, second);
        if (c.domain != nullptr) {
            EXPECT_EQ(match[1], c.domain);
        }
    }
    // The override holds for every later id until it is reset with nullopt. It is reset before the
    // checks below, so a failing check cannot leave it fixed for other tests.
    reg::OverrideMessageId(regtest::kGoldenMessageId);
    EXPECT_EQ(reg::NewMessageId(reg::RegistrationRecord()), regtest::kGoldenMessageId);
    const auto sent = reg::BuildRegistrationMessage(*regtest::FullRecord(), 0, reg::kBuiltInCipherKey);
    reg::OverrideMessageId(std::nullopt);
    EXPECT_EQ(sent.rows[4], std::string("Message-ID: ") + regtest::kGoldenMessageId + "\r\n");
    EXPECT_NE(reg::NewMessageId(reg::RegistrationRecord()), regtest::kGoldenMessageId);
}

// A header value outside ASCII becomes RFC 2047 encoded words: UTF-8 in base64, each word
// at most 75 characters, later words on folded lines, no character split between words.
TEST(RegisterMessage, HeaderTextOutsideAsciiIsEncodedWords) {
    EXPECT_EQ(reg::HeaderText("Sales Department"), "Sales Department");
    EXPECT_EQ(reg::HeaderText(""), "");
    EXPECT_EQ(reg::HeaderText("J\xC3\xBCrgen M\xC3\xBCller"), "=?UTF-8?B?SsO8cmdlbiBNw7xsbGVy?=");
    // The first input is 83 bytes with a three-byte character in the middle. The second is 240
    // bytes of three-byte characters, too long for one 75-character word, so it must be split.
    for (const std::string& text : {std::string(40, 'a') + "\xE2\x82\xAC" + std::string(40, 'b'),
                                    [] {
                                        std::string s;
                                        for (int i = 0; i < 80; ++i) s += "\xE6\x97\xA5";  // 240 bytes
                                        return s;
                                    }()}) {
        const std::string encoded = reg::HeaderText(text);
        std::string decoded;
        std::size_t at = 0;
        for (;;) {
            const std::size_t end = encoded.find("\r\n ", at);
            // Words are separated by a folded line break, CR LF and a blank. The last word runs to
            // the end.
            const std::string word = encoded.substr(at, end == std::string::npos ? std::string::npos : end - at);
            ASSERT_LE(word.size(), 75u) << word;
            ASSERT_TRUE(word.starts_with("=?UTF-8?B?") && word.ends_with("?=")) << word;
            // The payload sits between the 10-character prefix and the 2-character suffix.
            const std::string part = Base64Decoded(word.substr(10, word.size() - 12));
            // Each word holds whole characters.
            ASSERT_FALSE(part.empty());
            // A byte of the form 10xxxxxx continues a character. A word starting with one would
            // have split a character.
            EXPECT_NE(static_cast<unsigned char>(part.front()) & 0xC0, 0x80u) << word;
            decoded += part;
            if (end == std::string::npos) break;
            // Three characters are skipped: CR, LF and the blank of the fold.
            at = end + 3;
        }
        EXPECT_EQ(decoded, text);
    }
}

// The whole mail text must contain neither the key nor the plain card number or card name.
TEST(RegisterMessage, HoldsNoTraceOfTheKey) {
    const auto record = regtest::FullRecord();
    const std::string text = reg::BuildRegistrationMessage(*record, 0, reg::kBuiltInCipherKey, 586).Text();
    EXPECT_EQ(text.find(reg::kBuiltInCipherKey), std::string::npos);
    EXPECT_EQ(text.find(record->card_number.str()), std::string::npos);
    EXPECT_EQ(text.find(record->card_name.str()), std::string::npos);
}

TEST(RegisterMessage, CutNeverSplitsAMultiByteCharacter) {
    const char* previous = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = previous ? previous : "C";
    // The locale is changed by hand and restored right after the build, before any assertion can
    // leave the test early. When setlocale fails, nothing was changed.
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    reg::RegistrationRecord record;
    // 241 + 2 bytes: the e-acute would straddle the 242-byte limit of the Name row.
    record.user_name = std::string(241, 'a') + "\xc3\xa9";
    const auto message = reg::BuildRegistrationMessage(record, 1, "key", 586);
    std::setlocale(LC_CTYPE, saved.c_str());
    const auto name = std::find_if(message.rows.begin(), message.rows.end(),
                                   [](const std::string& row) { return row.starts_with("Name -------> "); });
    ASSERT_NE(name, message.rows.end());
    EXPECT_EQ(*name, "Name -------> " + std::string(241, 'a') + "\r\n");
}

// A mail with any 8-bit byte says that it is UTF-8, in two header rows after
// the Subject; an all-ASCII mail has neither.
TEST(RegisterMessage, EightBitTextAddsTheMimeHeaderRows) {
    const auto ascii = reg::BuildRegistrationMessage(*regtest::FullRecord(), 0, reg::kBuiltInCipherKey, 586);
    EXPECT_EQ(ascii.Text().find("MIME-Version"), std::string::npos);
    EXPECT_EQ(ascii.Text().find("Content-Type"), std::string::npos);

    const struct {
        const char* name;
        // A pointer to one Text256 member of the record lets each case set a different field.
        reg::Text256 reg::RegistrationRecord::*field;
        bool mime;
    } cases[] = {
        {"user name", &reg::RegistrationRecord::user_name, true},
        {"contact (header and body)", &reg::RegistrationRecord::contact, true},
        {"questionnaire answer", &reg::RegistrationRecord::answer_heard, true},
        {"name on card, enciphered to ASCII", &reg::RegistrationRecord::card_name, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = regtest::FullRecord();
        (*record).*(c.field) = "J\xC3\xBCrgen M\xC3\xBCller";
        for (const std::int32_t free_registration : {0, 1}) {
            const auto message = reg::BuildRegistrationMessage(*record, free_registration, reg::kBuiltInCipherKey, 586);
            const auto plain = reg::BuildRegistrationMessage(*regtest::FullRecord(), free_registration,
                                                             reg::kBuiltInCipherKey, 586);
            // The card name is enciphered into printable ASCII, so the mail stays all ASCII and
            // gets no MIME rows.
            if (!c.mime) {
                EXPECT_EQ(message.rows.size(), plain.rows.size());
                EXPECT_EQ(message.Text().find("MIME-Version"), std::string::npos);
                continue;
            }
            // The three MIME rows take indexes 4 to 6, so the ATTN row moves to 7 and the mark
            // moves by 3. The rows after the mark stay as many as before.
            ASSERT_EQ(message.rows.size(), plain.rows.size() + 3);
            EXPECT_EQ(message.rows[3], "Subject: Online Registration\r\n");
            EXPECT_EQ(message.rows[4], "MIME-Version: 1.0\r\n");
            EXPECT_EQ(message.rows[5], "Content-Type: text/plain; charset=UTF-8\r\n");
            EXPECT_EQ(message.rows[6], "Content-Transfer-Encoding: 8bit\r\n");
            EXPECT_TRUE(message.rows[7].starts_with("ATTN - "));
            // The progress step still falls between the questionnaire and the card section.
            EXPECT_EQ(message.progress_mark, plain.progress_mark + 3);
            EXPECT_EQ(message.AfterProgressMark().front(), "\r\n");
            EXPECT_EQ(message.AfterProgressMark().size(), plain.AfterProgressMark().size());
            EXPECT_NE(message.Text().find("J\xC3\xBCrgen M\xC3\xBCller"), std::string::npos);
            // The header rows stay ASCII: a name outside it is an encoded word.
            for (std::size_t row = 0; row < 7; ++row)
                EXPECT_TRUE(std::all_of(message.rows[row].begin(), message.rows[row].end(),
                                        [](char ch) { return static_cast<unsigned char>(ch) < 128; }))
                    << message.rows[row];
        }
    }

    // The name in the FROM and TO rows; only the ATTN row of the body carries the contact.
    auto record = regtest::FullRecord();
    record->contact = "J\xC3\xBCrgen M\xC3\xBCller";
    record->user_email = "j\xC3\xBC@home.example";
    const auto message = reg::BuildRegistrationMessage(*record, 0, reg::kBuiltInCipherKey, 586);
    // A non-ASCII address in the FROM row becomes one encoded word.
    EXPECT_EQ(message.rows[0], "FROM: =?UTF-8?B?asO8QGhvbWUuZXhhbXBsZQ==?=\r\n");
    // The contact name becomes an encoded word in the TO row, with the address on the folded line.
    EXPECT_EQ(message.rows[2], "TO: =?UTF-8?B?SsO8cmdlbiBNw7xsbGVy?=\r\n <orders@acme.example>\r\n");
    // Only the company outside ASCII, and it reaches the TO row alone: an all-ASCII mail.
    record = regtest::FullRecord();
    // With the contact cleared, the TO row shows the company. Its only non-ASCII use is that
    // encoded header word, so the mail gets no MIME rows.
    record->contact.clear();
    record->company = "M\xC3\xBCller GmbH";
    const auto companyOnly = reg::BuildRegistrationMessage(*record, 0, reg::kBuiltInCipherKey, 586);
    EXPECT_EQ(companyOnly.rows[2], "TO: =?UTF-8?B?TcO8bGxlciBHbWJI?=\r\n <orders@acme.example>\r\n");
    EXPECT_EQ(companyOnly.Text().find("MIME-Version"), std::string::npos);
}

TEST(RegisterCardField, EncodedLengthIsFourCharactersPerGroup) {
    const struct {
        std::size_t plain;
        std::size_t encoded;
    } cases[] = {{0, 4}, {1, 4}, {2, 4}, {3, 8}, {5, 8}, {16, 24}, {235, 316}};
    for (const auto& c : cases) {
        const std::string value(c.plain, '7');
        const std::string encoded = reg::EncryptCardField(value, reg::kBuiltInCipherKey);
        EXPECT_EQ(encoded.size(), c.encoded) << "length " << c.plain;
        EXPECT_TRUE(IsGroupText(encoded)) << encoded;
    }
}

TEST(RegisterCardField, RoundTripForEveryLengthUpToTheCut) {
    // A fixed seed makes the random values the same on every run. Bytes start at 1 because a NUL
    // ends the value.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byte(1, 255);
    // The empty key must round-trip too, at every length from 0 up to kCardValueLimit.
    for (const char* key : {reg::kBuiltInCipherKey, "", "another key"}) {
        for (std::size_t length = 0; length <= reg::kCardValueLimit; ++length) {
            std::string value(length, ' ');
            for (auto& ch : value) ch = static_cast<char>(byte(rng));
            const std::string encoded = reg::EncryptCardField(value, key);
            ASSERT_TRUE(IsGroupText(encoded)) << "length " << length;
            ASSERT_EQ(reg::DecryptCardField(encoded, key), value) << "length " << length;
        }
    }
}

TEST(RegisterCardField, StopsAtTheFirstNulAndNeedsTheSameKey) {
    using namespace std::string_view_literals;
    // The view holds 9 bytes with a NUL in the middle. Only the 4 bytes before it are enciphered,
    // so the result is 2 groups, 8 characters.
    const std::string encoded = reg::EncryptCardField("1234\0" "5678"sv, "key one");
    EXPECT_EQ(encoded.size(), 8u);
    EXPECT_EQ(reg::DecryptCardField(encoded, "key one"), "1234");
    // A different key must not give back the plain value.
    EXPECT_NE(reg::DecryptCardField(encoded, "key two"), "1234");
}

TEST(RegisterMessage, ProcessorNames) {
    const struct {
        int code;
        const char* name;
    } cases[] = {{386, "i386"}, {486, "i486"}, {586, "i586"}, {21064, "ALPHA 21064"},
                 {0, "UNKNOWN"}, {2200, "UNKNOWN"}, {-1, "UNKNOWN"}};
    for (const auto& c : cases) EXPECT_STREQ(reg::ProcessorName(c.code), c.name) << c.code;
}

}  // namespace
