/*
 * Takes one mail apart into header fields and body, turns body bytes into UTF-8 under a declared
 * or guessed character set, and turns the dates mails and mbox separators carry into ISO 8601 UTC
 * text. SplitMail fills a MailParts whose header names and body are views into the mail text, so
 * the mail must outlive the parts; Find, ReceivedDate and SentDate then read those fields. Date
 * text runs through Tokens, then ParseNumber and ParseTime, then IsoDate, which counts days with
 * DaysFromCivil and formats through IsoDateFromTime. Both date parsers keep a thread_local token
 * vector that each call clears and refills.
 */
#include "register/decipher/MailText.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace decipher {

namespace {

// Field names and the words compared here are ASCII; the locale plays no part.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Strips blanks from both ends and also a CR from the end, so a value read from a CR LF line still
// compares equal.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// Length of the field name when `line` begins a header field: printable
// characters other than the colon, then the colon.
std::size_t FieldNameLength(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && line[i] != ':') {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c < 33 || c > 126) return 0;
        ++i;
    }
    // No colon, or a colon in first place, gives 0; "Date: x" gives 4, and a line starting with a
    // blank gives 0 because a space is below 33.
    return (i > 0 && i < line.size()) ? i : 0;
}

// Writes at most three bytes; the callers in this file pass only table entries and bytes below
// 0x100, all below 0x10000.
void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Windows-1252 0x80..0x9F; the five unassigned bytes map to the C1 controls
// of the same value, as web browsers do.
constexpr std::array<std::uint16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

long long DaysFromCivil(int year, int month, int day) {
    // Days since 1970-01-01 of a proleptic Gregorian date.
    year -= month <= 2 ? 1 : 0;
    // The year is counted from March, so January and February belong to the year before and a leap
    // day falls at its end.
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yoe = year - era * 400;
    const long long doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Worked for 1970-01-01: year becomes 1969, era 4, yoe 369, doy 306, doe 135080; 4 * 146097 +
    // 135080 = 719468, minus 719468 gives 0.
    return era * 146097 + doe - 719468;
}

int MonthNumber(std::string_view name) {
    static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
    for (std::size_t i = 0; i < kMonths.size(); ++i) {
        // Only the first three letters count, so "December" gives 12; a token shorter than three
        // letters gives 0.
        if (name.size() >= 3 && EqualsNoCase(name.substr(0, 3), kMonths[i])) return static_cast<int>(i) + 1;
    }
    return 0;
}

bool ParseNumber(std::string_view text, int& out) {
    // At most nine digits, so 999999999 is the largest value and the int cannot overflow.
    if (text.empty() || text.size() > 9) return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}

// The words of a date into `tokens`; a caller keeps the vector from one
// date to the next, as every mail has two.
void Tokens(std::string_view text, std::vector<std::string_view>& tokens) {
    // The tokens are views into `text`, which must outlive them; clearing keeps the vector's
    // capacity for the next date.
    tokens.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '(') {  // a comment, such as "(UTC)"
            const std::size_t close = text.find(')', i);
            // A comment with no closing parenthesis swallows the rest of the text.
            i = close == std::string_view::npos ? text.size() : close + 1;
            continue;
        }
        if (text[i] == ' ' || text[i] == '\t' || text[i] == ',' || text[i] == '\n' || text[i] == '\r') {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != ',' && text[i] != '(' &&
               text[i] != '\n' && text[i] != '\r') {
            ++i;
        }
        // A token is never empty, since its first character is no delimiter.
        tokens.push_back(text.substr(start, i - start));
    }
}

bool ParseTime(std::string_view text, int& hour, int& minute, int& second) {
    const std::size_t c1 = text.find(':');
    if (c1 == std::string_view::npos) return false;
    const std::size_t c2 = text.find(':', c1 + 1);
    second = 0;
    if (!ParseNumber(text.substr(0, c1), hour)) return false;
    // Without a second colon the minutes run to the end and seconds stay 0: "01:56" gives 1, 56,
    // 0.
    if (!ParseNumber(text.substr(c1 + 1, c2 == std::string_view::npos ? std::string_view::npos : c2 - c1 - 1), minute)) {
        return false;
    }
    if (c2 != std::string_view::npos && !ParseNumber(text.substr(c2 + 1), second)) return false;
    // Second 60 is let through for a leap second.
    return hour < 24 && minute < 60 && second <= 60;
}

std::optional<std::string> IsoDate(int year, int month, int day, int hour, int minute, int second,
                                   int offsetMinutes) {
    // The year range keeps the result at four digits; hours and minutes were bounded by ParseTime.
    if (month < 1 || month > 12 || day < 1 || year < 1000 || year > 9999) return std::nullopt;
    static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int monthDays = kDays[month - 1] + (month == 2 && IsLeap(year) ? 1 : 0);
    if (day > monthDays) return std::nullopt;
    // The offset is subtracted to reach UTC: 01:56:16 at +0100 is 60 minutes, giving 00:56:16Z.
    const long long seconds = DaysFromCivil(year, month, day) * 86400LL + hour * 3600LL + minute * 60LL +
                              second - offsetMinutes * 60LL;
    return IsoDateFromTime(seconds);
}

}  // namespace

// Returns the first match only; the pointer stays valid until the next SplitMail into the same
// parts.
const std::string* MailParts::Find(std::string_view name) const {
    for (const auto& header : headers) {
        if (EqualsNoCase(header.name, name)) return &header.value;
    }
    return nullptr;
}

MailParts SplitMail(std::string_view mail) {
    MailParts parts;
    SplitMail(mail, parts);
    return parts;
}

void SplitMail(std::string_view mail, MailParts& parts) {
    // The fields of the last mail are overwritten in place, keeping their memory.
    std::size_t count = 0;
    // Reuses the header slot at `count` when one is left from the last mail and appends one
    // otherwise; the value keeps the blank that follows the colon.
    const auto add = [&parts, &count](std::string_view name, std::string_view value) {
        if (count == parts.headers.size()) parts.headers.emplace_back();
        MailHeader& header = parts.headers[count++];
        header.name = name;
        header.value.assign(value);
    };
    std::size_t pos = 0;
    while (pos < mail.size()) {
        std::size_t end = mail.find('\n', pos);
        const std::size_t next = end == std::string_view::npos ? mail.size() : end + 1;
        // A last line with no LF ends at the end of the mail, and `next` then equals the size, so
        // the loop stops.
        if (end == std::string_view::npos) end = mail.size();
        std::string_view line = mail.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The empty line ending the header block is consumed, so the body starts on the line after
        // it.
        if (line.empty()) {
            pos = next;
            break;
        }
        if ((line.front() == ' ' || line.front() == '\t') && count > 0) {
            // A folded line is appended with its leading blank; a blank line before any field goes
            // to FieldNameLength, gets 0 and starts the body.
            parts.headers[count - 1].value += line;
        } else if (const std::size_t nameLength = FieldNameLength(line); nameLength > 0) {
            add(line.substr(0, nameLength), line.substr(nameLength + 1));
        } else {
            break;  // the body begins without an empty line before it
        }
        pos = next;
    }
    // Drops the slots still holding fields of the mail split here before.
    parts.headers.resize(count);
    // After a break, `pos` still points at the start of the line that ended the headers.
    parts.body = mail.substr(pos);
}

bool IsValidUtf8(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        // Mail text is mostly ASCII: eight bytes at a time while it is.
        if (i + 8 <= n) {
            std::uint64_t block;
            std::memcpy(&block, text.data() + i, 8);
            // Every byte of the block is below 0x80 only when no high bit is set.
            if ((block & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        std::uint32_t code;
        // C0 and C1 are left out because they could only spell a code point below 0x80 in two
        // bytes.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        if (i + length > n) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            code = (code << 6) | (cc & 0x3F);
        }
        // Rejects three-byte forms below 0x800 and surrogates, and four-byte forms below 0x10000
        // or above 0x10FFFF; "\xE0\x80\x80" decodes to 0 and fails.
        if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (length == 4 && (code < 0x10000 || code > 0x10FFFF))) {
            return false;
        }
        i += length;
    }
    return true;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
    std::string out;
    // Each byte from 0x80 up grows to two or three bytes; the extra eighth covers mail that is
    // mostly ASCII.
    out.reserve(bytes.size() + bytes.size() / 8);
    for (char ch : bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else if (c < 0xA0) {
            AppendUtf8(out, kWindows1252High[c - 0x80]);
        } else {
            // 0xA0 to 0xFF are the code points of the same value, two UTF-8 bytes each.
            AppendUtf8(out, c);
        }
    }
    return out;
}

std::optional<std::string> ToUtf8(std::string_view bytes, MailCharset charset) {
    switch (charset) {
        case MailCharset::Windows1252: return Windows1252ToUtf8(bytes);
        case MailCharset::Utf8:
            if (!IsValidUtf8(bytes)) return std::nullopt;
            return std::string(bytes);
        case MailCharset::Unstated: break;
    }
    // Unstated text is UTF-8 when it validates and Windows-1252 otherwise; that fallback cannot
    // fail, so only a declared Utf8 returns nothing.
    if (IsValidUtf8(bytes)) return std::string(bytes);
    return Windows1252ToUtf8(bytes);
}

std::string LowerToken(std::string_view text) { return Lower(Trim(text)); }

std::optional<MailCharset> KnownCharset(std::string_view declared) {
    const std::string charset = LowerToken(declared);
    // An empty or all-blank declaration counts as stated nothing.
    if (charset.empty()) return MailCharset::Unstated;
    if (charset == "utf-8" || charset == "utf8" || charset == "us-ascii" || charset == "ascii") return MailCharset::Utf8;
    // ISO-8859-1 is read as its superset, as mail programs do.
    if (charset == "windows-1252" || charset == "cp1252" || charset == "iso-8859-1" || charset == "latin1" ||
        charset == "iso_8859-1") {
        return MailCharset::Windows1252;
    }
    // Unknown names give nothing rather than a guess, so the caller can try another converter.
    return std::nullopt;
}

std::optional<DecodedBody> BodyAsUtf8(std::string bytes, MailCharset charset, std::string& error) {
    DecodedBody decoded;
    decoded.charset = charset;
    // Valid UTF-8 (the wizard's own mail) is the text as it stands.
    if (charset != MailCharset::Windows1252 && IsValidUtf8(bytes)) {
        decoded.text = std::move(bytes);
        return decoded;
    }
    // Reached for Windows1252, or for text that is not valid UTF-8; only a declared Utf8 reaches
    // the error.
    auto text = ToUtf8(bytes, charset);
    if (!text) {
        error = "the body is not valid UTF-8 although the mail says so";
        return std::nullopt;
    }
    decoded.text = std::move(*text);
    return decoded;
}

std::string IsoDateFromTime(long long seconds) {
    // Every mail has two dates: worked out here, without the C library's
    // time-zone lock and format parser; a file time far off goes to gmtime.
    long long days = seconds / 86400;
    long long second = seconds % 86400;
    // Division truncates toward zero, so a negative time is moved to the day before: -1 gives day
    // -1 at 86399 seconds, 1969-12-31T23:59:59Z.
    if (second < 0) {
        second += 86400;
        --days;
    }
    // The civil date of a day count since 1970-01-01 (the inverse of DaysFromCivil).
    const long long z = days + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    // The digit writer below gives exactly four year digits, so other years are formatted by the C
    // library.
    if (year < 1000 || year > 9999) {
        const std::time_t t = static_cast<std::time_t>(seconds);
        std::tm tm{};
        gmtime_r(&t, &tm);
        char text[64];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
        return text;
    }
    std::string text = "0000-00-00T00:00:00Z";
    // Writes `value` right to left into a fixed field, padding with zeros: month 3 at width 2
    // gives "03".
    const auto put = [&text](std::size_t at, long long value, int width) {
        for (int i = width - 1; i >= 0; --i, value /= 10) text[at + i] = static_cast<char>('0' + value % 10);
    };
    put(0, year, 4);
    put(5, month, 2);
    put(8, day, 2);
    put(11, second / 3600, 2);
    put(14, second / 60 % 60, 2);
    put(17, second % 60, 2);
    return text;
}

std::optional<std::string> IsoDateFromMail(std::string_view text) {
    // One vector per thread is kept between calls, so parsing allocates only while it grows.
    thread_local std::vector<std::string_view> tokens;
    Tokens(text, tokens);
    std::size_t i = 0;
    // A leading word that is no month and starts with a letter is the weekday: in "Sun, 13 Dec"
    // "Sun" is skipped and the comma is a delimiter.
    if (i < tokens.size() && MonthNumber(tokens[i]) == 0 && !tokens[i].empty() &&
        std::isalpha(static_cast<unsigned char>(tokens[i][0]))) {
        ++i;  // day of the week
    }
    if (tokens.size() < i + 4) return std::nullopt;
    int day, year, hour, minute, second;
    if (!ParseNumber(tokens[i], day)) return std::nullopt;
    const int month = MonthNumber(tokens[i + 1]);
    // Month names past nine letters are no month, though their first three letters match.
    if (month == 0 || tokens[i + 1].size() > 9) return std::nullopt;
    if (!ParseNumber(tokens[i + 2], year)) return std::nullopt;
    // Two-digit years pivot at 50: 49 gives 2049, 50 gives 1950.
    if (tokens[i + 2].size() == 2) year += year < 50 ? 2000 : 1900;
    if (!ParseTime(tokens[i + 3], hour, minute, second)) return std::nullopt;
    int offset = 0;
    if (tokens.size() > i + 4) {
        const std::string_view zone = tokens[i + 4];
        // Tokens are never empty, so zone[0] exists; "+0100" gives hhmm 100, 60 minutes, and
        // "-0500" gives -300.
        if ((zone[0] == '+' || zone[0] == '-') && zone.size() == 5) {
            int hhmm;
            if (!ParseNumber(zone.substr(1), hhmm)) return std::nullopt;
            offset = (hhmm / 100) * 60 + hhmm % 100;
            if (zone[0] == '-') offset = -offset;
        } else {
            static constexpr std::array<std::pair<std::string_view, int>, 10> kZones = {{
                {"UT", 0}, {"UTC", 0}, {"GMT", 0}, {"Z", 0}, {"EST", -300},
                {"EDT", -240}, {"CST", -360}, {"CDT", -300}, {"MST", -420}, {"PST", -480},
            }};
            // A zone name not in the table, or no zone at all, leaves the time as UTC.
            for (const auto& [name, minutes] : kZones) {
                if (EqualsNoCase(zone, name)) offset = minutes;
            }
        }
    }
    return IsoDate(year, month, day, hour, minute, second, offset);
}

std::optional<std::string> IsoDateFromMboxSeparator(std::string_view text) {
    // "Sun Dec 13 01:56:16 2026" after the sender, or with a zone before the year.
    thread_local std::vector<std::string_view> tokens;
    Tokens(text, tokens);
    for (std::size_t i = 0; i + 3 < tokens.size(); ++i) {
        const int month = MonthNumber(tokens[i]);
        if (month == 0 || tokens[i].size() != 3) continue;
        int day, hour, minute, second, year;
        if (!ParseNumber(tokens[i + 1], day) || !ParseTime(tokens[i + 2], hour, minute, second)) continue;
        std::size_t y = i + 3;
        // The `++y` runs only when the token after the time is no number, so "01:56:16 PST 2026"
        // skips the zone and reads 2026; the zone is never applied.
        if (!ParseNumber(tokens[y], year) && !(y + 1 < tokens.size() && ParseNumber(tokens[++y], year))) continue;
        return IsoDate(year, month, day, hour, minute, second, 0);
    }
    return std::nullopt;
}

std::optional<std::string> ReceivedDate(const MailParts& mail) {
    // Stores put the newest Received field on top: the delivery to this mailbox.
    if (const std::string* received = mail.Find("Received")) {
        // The date follows the last semicolon of the field; a field without one, or an unreadable
        // date, falls through to Date.
        const std::size_t semicolon = received->rfind(';');
        if (semicolon != std::string::npos) {
            if (auto date = IsoDateFromMail(std::string_view(*received).substr(semicolon + 1))) return date;
        }
    }
    if (const std::string* date = mail.Find("Date")) return IsoDateFromMail(*date);
    return std::nullopt;
}

std::optional<std::string> SentDate(const MailParts& mail) {
    if (const std::string* date = mail.Find("Date")) {
        if (auto iso = IsoDateFromMail(*date)) return iso;
    }
    const std::string* oldest = nullptr;
    // Keeps the last match, the bottom field, which stores write first.
    for (const auto& header : mail.headers) {
        if (EqualsNoCase(header.name, "Received")) oldest = &header.value;
    }
    if (oldest == nullptr) return std::nullopt;
    const std::size_t semicolon = oldest->rfind(';');
    if (semicolon == std::string::npos) return std::nullopt;
    return IsoDateFromMail(std::string_view(*oldest).substr(semicolon + 1));
}

std::string EscapeControls(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    const auto escape = [&out](const char* prefix, unsigned value) {
        out += '\\';
        out += prefix;
        out += kHex[(value >> 4) & 15];
        out += kHex[value & 15];
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            // LF and CR are escaped too, so "\n" becomes "\x0a"; only TAB passes among C0
            // controls.
            if ((c < 0x20 && c != '\t') || c == 0x7F) escape("x", c);
            else out += static_cast<char>(c);
            ++i;
            continue;
        }
        // The length comes from the lead byte alone and is then checked by IsValidUtf8, so a stray
        // continuation byte or a cut sequence is escaped one byte at a time.
        std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (length == 1 || i + length > text.size() || !IsValidUtf8(text.substr(i, length))) {
            escape("x", c);
            ++i;
            continue;
        }
        // C2 followed by 80 to 9F encodes U+0080 to U+009F, the C1 controls.
        if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            escape("u00", static_cast<unsigned char>(text[i + 1]));  // a C1 control such as CSI
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

}  // namespace decipher
