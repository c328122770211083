#include "register/core/RegisterConfig.h"

#include "platform/profile/Profile.h"
#include "register/core/FixedText.h"

#include <climits>
#include <filesystem>
#include <new>
#include <optional>
#include <system_error>

namespace reg {

namespace {

constexpr char kInformation[] = "Information";
constexpr char kCustomerIntroduction[] = "CustomerIntroduction";

// A value is cut to what the profile buffer holds, but never in the middle of
// a character: read a little more, then cut on a character boundary.
std::string ReadText(const platform::Profile& file, const char* section, const char* key, const char* defaultValue) {
    const std::string value = file.String(section, key, defaultValue, kProfileBufferSize + MB_LEN_MAX);
    return std::string(CutToCharacters(value, kProfileBufferSize - 1));
}

std::int32_t ReadInt32(const platform::Profile& file, const char* section, const char* key) {
    const long value = file.Int(section, key, 0);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < 0) return 0;
    return static_cast<std::int32_t>(value);
}

// The working text never needs to grow past this: it stops taking lines once
// the kept part is settled, and one line adds at most 255 characters and CR LF.
constexpr std::size_t kSettledSize = kIntroductionSize + MB_LEN_MAX;
constexpr std::size_t kWorkingTextSize = kSettledSize + kProfileBufferSize + 2;

// The lines of [CustomerIntroduction], joined by CR LF, into `text`.
void ReadIntroductionLines(const platform::Profile& file, long lineCount, std::string& text) {
    // "Line " and a tens and a units character; the tens character runs on
    // past '9' in character order (Line 99 is followed by Line :0).
    unsigned char tens = '0';
    unsigned char units = '0';
    for (long i = 0; i < lineCount; ++i) {
        if (units == '9') {
            units = '0';
            ++tens;
        } else {
            ++units;
        }
        const char keyText[] = {'L', 'i', 'n', 'e', ' ', static_cast<char>(tens), static_cast<char>(units), '\0'};
        const std::string line = ReadText(file, kCustomerIntroduction, keyText, kMissingLineText);
        if (!line.empty()) {
            text += line;
            text += "\r\n";
        } else if (i + 1 != lineCount) {
            text += "\r\n";
        }
        // Only the first 25599 characters are kept; once they are settled,
        // the remaining lines cannot change the result.
        if (text.size() >= kSettledSize) break;
    }
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// UTF-16 text after its byte-order mark, as UTF-8; a unit that pairs with
// nothing becomes U+FFFD, and an odd last byte is dropped.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size());
    const auto unit = [&](std::size_t i) -> char16_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    };
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
            const char16_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(u - 0xD800) << 10) | (low - 0xDC00)));
                i += 2;
                continue;
            }
        }
        AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? char32_t{0xFFFD} : char32_t{u});
    }
    return out;
}

// register.dat as a profile. Windows editors save "Unicode" as UTF-16 with a
// byte-order mark; such a file is read like any other encoding.
platform::Profile LoadConfigProfile(const std::string& configPath) {
    const std::optional<std::string> bytes = platform::ReadProfileBytes(configPath);
    if (!bytes) return {};
    const std::string_view text = *bytes;
    if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF"))
        return platform::Profile::FromBytes(Utf16ToUtf8(text.substr(2), text[0] == '\xFE'));
    return platform::Profile::FromBytes(text);
}

}  // namespace

std::string ConfigPathInCurrentDirectory(FailureReport& report) {
    std::error_code error;
    const std::filesystem::path directory = std::filesystem::current_path(error);
    if (error || directory.empty()) {
        report.ShowFailure("Getting current directory failed", "FAIL");
        return kConfigFileName;
    }
    return (directory / kConfigFileName).string();
}

void LoadRegistrationConfig(RegistrationRecord& record, const std::string& configPath, FailureReport& report) {
    // Read once: the file cannot change between the keys, and a large one is not read again per key.
    const platform::Profile f = LoadConfigProfile(configPath);
    record.introduction = ReadText(f, kInformation, "Introduction", "Welcome");
    const std::string cardId = ReadText(f, kInformation, "CreditCard ID", "0");
    record.payment_code = cardId.empty() ? '\0' : cardId.front();
    record.company = ReadText(f, kInformation, "Company", "On-line Registration");
    record.company_fax = ReadText(f, kInformation, "Fax", "On-line Registration");
    record.product = ReadText(f, kInformation, "Product", "");
    record.company_address1 = ReadText(f, kInformation, "Address1", "");
    record.company_address2 = ReadText(f, kInformation, "Address2", "");
    record.company_address3 = ReadText(f, kInformation, "Address3", "");
    record.version = ReadText(f, kInformation, "Version", "1.0");
    record.recipient_email = ReadText(f, kInformation, "Username", kBuiltInRecipientEmail);
    record.contact = ReadText(f, kInformation, "Contact", "Online Product Registration");
    record.web_site = ReadText(f, kInformation, "WebSite", "");
    record.questions_enabled = ReadInt32(f, kInformation, "Questions");

    const long lineCount = f.Int(kCustomerIntroduction, "LineCount", 0);
    std::string text;
    try {
        text.reserve(kWorkingTextSize);
    } catch (const std::bad_alloc&) {
        report.ShowFailure("Application was unable to allocate memory.\r\nOperation cancelled.",
                           "MEMORY ALLOCATION FAILED!");
        return;
    }
    if (lineCount <= 0) return;
    ReadIntroductionLines(f, lineCount, text);
    record.introduction = text;
}

std::unique_ptr<RegistrationRecord> CreateRegistrationRecord(FailureReport& report) {
    std::unique_ptr<RegistrationRecord> record(new (std::nothrow) RegistrationRecord());
    if (!record) {
        report.ShowFailure("Memory Allocation Error", "ERROR");
        return nullptr;
    }
    LoadRegistrationConfig(*record, ConfigPathInCurrentDirectory(report), report);
    return record;
}

std::string ReadCipherKey(const std::string& configPath) {
    std::string key = ReadText(LoadConfigProfile(configPath), kInformation, "CipherKey", kBuiltInCipherKey);
    if (key.empty()) key = kBuiltInCipherKey;
    return key;
}

}  // namespace reg
