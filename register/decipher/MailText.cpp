#include "register/decipher/MailText.h"

#include <gmime/gmime.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <ctime>

namespace decipher {

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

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
    return (i > 0 && i < line.size()) ? i : 0;
}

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

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The value of a parameter of a structured field such as Content-Type.
std::string Parameter(std::string_view field, std::string_view name) {
    std::size_t pos = field.find(';');
    while (pos != std::string_view::npos) {
        // One "key=value" or "key=\"value\"" after the semicolon at pos.
        std::size_t i = pos + 1;
        const std::size_t eq = field.find('=', i);
        if (eq == std::string_view::npos) return {};
        const std::string_view key = Trim(field.substr(i, eq - i));
        i = eq + 1;
        while (i < field.size() && (field[i] == ' ' || field[i] == '\t')) ++i;
        std::string value;
        if (i < field.size() && field[i] == '"') {
            for (++i; i < field.size() && field[i] != '"'; ++i) {
                if (field[i] == '\\' && i + 1 < field.size()) ++i;
                value += field[i];
            }
            pos = field.find(';', i);
        } else {
            pos = field.find(';', i);
            value = std::string(Trim(field.substr(i, pos == std::string_view::npos ? std::string_view::npos : pos - i)));
        }
        if (EqualsNoCase(key, name)) return value;
    }
    return {};
}

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

long long DaysFromCivil(int year, int month, int day) {
    // Days since 1970-01-01 of a proleptic Gregorian date.
    year -= month <= 2 ? 1 : 0;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yoe = year - era * 400;
    const long long doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int MonthNumber(std::string_view name) {
    static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
    for (std::size_t i = 0; i < kMonths.size(); ++i) {
        if (name.size() >= 3 && EqualsNoCase(name.substr(0, 3), kMonths[i])) return static_cast<int>(i) + 1;
    }
    return 0;
}

bool ParseNumber(std::string_view text, int& out) {
    if (text.empty() || text.size() > 9) return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}

std::vector<std::string_view> Tokens(std::string_view text) {
    std::vector<std::string_view> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '(') {  // a comment, such as "(UTC)"
            const std::size_t close = text.find(')', i);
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
        tokens.push_back(text.substr(start, i - start));
    }
    return tokens;
}

bool ParseTime(std::string_view text, int& hour, int& minute, int& second) {
    const std::size_t c1 = text.find(':');
    if (c1 == std::string_view::npos) return false;
    const std::size_t c2 = text.find(':', c1 + 1);
    second = 0;
    if (!ParseNumber(text.substr(0, c1), hour)) return false;
    if (!ParseNumber(text.substr(c1 + 1, c2 == std::string_view::npos ? std::string_view::npos : c2 - c1 - 1), minute)) {
        return false;
    }
    if (c2 != std::string_view::npos && !ParseNumber(text.substr(c2 + 1), second)) return false;
    return hour < 24 && minute < 60 && second <= 60;
}

std::optional<std::string> IsoDate(int year, int month, int day, int hour, int minute, int second,
                                   int offsetMinutes) {
    if (month < 1 || month > 12 || day < 1 || year < 1000 || year > 9999) return std::nullopt;
    static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int monthDays = kDays[month - 1] + (month == 2 && IsLeap(year) ? 1 : 0);
    if (day > monthDays) return std::nullopt;
    const long long seconds = DaysFromCivil(year, month, day) * 86400LL + hour * 3600LL + minute * 60LL +
                              second - offsetMinutes * 60LL;
    return IsoDateFromTime(seconds);
}

}  // namespace

const std::string* MailParts::Find(std::string_view name) const {
    for (const auto& header : headers) {
        if (EqualsNoCase(header.name, name)) return &header.value;
    }
    return nullptr;
}

MailParts SplitMail(std::string_view mail) {
    MailParts parts;
    std::size_t pos = 0;
    while (pos < mail.size()) {
        std::size_t end = mail.find('\n', pos);
        const std::size_t next = end == std::string_view::npos ? mail.size() : end + 1;
        if (end == std::string_view::npos) end = mail.size();
        std::string_view line = mail.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) {
            pos = next;
            break;
        }
        if ((line.front() == ' ' || line.front() == '\t') && !parts.headers.empty()) {
            parts.headers.back().value += line;
        } else if (const std::size_t nameLength = FieldNameLength(line); nameLength > 0) {
            parts.headers.push_back({line.substr(0, nameLength), std::string(line.substr(nameLength + 1))});
        } else {
            break;  // the body begins without an empty line before it
        }
        pos = next;
    }
    parts.body = mail.substr(pos);
    return parts;
}

bool IsValidUtf8(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        std::uint32_t code;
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
    out.reserve(bytes.size() + bytes.size() / 8);
    for (char ch : bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else if (c < 0xA0) {
            AppendUtf8(out, kWindows1252High[c - 0x80]);
        } else {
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
    if (IsValidUtf8(bytes)) return std::string(bytes);
    return Windows1252ToUtf8(bytes);
}

std::optional<std::string> DecodeQuotedPrintable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        const bool hasEnd = end != std::string_view::npos;
        if (!hasEnd) end = text.size();
        // Trailing blanks of an encoded line were added in transport.
        std::string_view kept = text.substr(pos, end - pos);
        while (!kept.empty() && (kept.back() == ' ' || kept.back() == '\t' || kept.back() == '\r')) {
            kept.remove_suffix(1);
        }
        bool softBreak = false;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (kept[i] != '=') {
                out += kept[i];
                continue;
            }
            if (i + 1 == kept.size()) {
                softBreak = true;
                break;
            }
            const int high = i + 2 < kept.size() ? HexValue(kept[i + 1]) : -1;
            const int low = i + 2 < kept.size() ? HexValue(kept[i + 2]) : -1;
            if (high < 0 || low < 0) {
                out += '=';  // not an escape: kept as it stands
                continue;
            }
            out += static_cast<char>(high * 16 + low);
            i += 2;
        }
        if (hasEnd && !softBreak) out += '\n';
        pos = hasEnd ? end + 1 : text.size();
    }
    return out;
}

std::optional<std::string> DecodeBase64(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t bits = 0;
    int count = 0;
    int padding = 0;
    for (char ch : text) {
        int value;
        if (ch >= 'A' && ch <= 'Z') value = ch - 'A';
        else if (ch >= 'a' && ch <= 'z') value = ch - 'a' + 26;
        else if (ch >= '0' && ch <= '9') value = ch - '0' + 52;
        else if (ch == '+') value = 62;
        else if (ch == '/') value = 63;
        else if (ch == '=') {
            ++padding;
            continue;
        } else if (ch == '\n' || ch == '\r' || ch == ' ' || ch == '\t') {
            continue;
        } else {
            return std::nullopt;
        }
        if (padding > 0) return std::nullopt;  // data after the padding
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        if (++count == 4) {
            out += static_cast<char>((bits >> 16) & 0xFF);
            out += static_cast<char>((bits >> 8) & 0xFF);
            out += static_cast<char>(bits & 0xFF);
            bits = 0;
            count = 0;
        }
    }
    if (count == 1 || padding > 2) return std::nullopt;
    if (count == 2) out += static_cast<char>((bits >> 4) & 0xFF);
    if (count == 3) {
        out += static_cast<char>((bits >> 10) & 0xFF);
        out += static_cast<char>((bits >> 2) & 0xFF);
    }
    return out;
}

std::optional<DecodedBody> DecodeBody(const MailParts& mail, std::string& error) {
    DecodedBody decoded;
    if (const std::string* type = mail.Find("Content-Type")) {
        const std::string charset = Lower(Parameter(*type, "charset"));
        if (charset.empty()) {
            decoded.charset = MailCharset::Unstated;
        } else if (charset == "utf-8" || charset == "utf8" || charset == "us-ascii" || charset == "ascii") {
            decoded.charset = MailCharset::Utf8;
        } else if (charset == "windows-1252" || charset == "cp1252" || charset == "iso-8859-1" ||
                   charset == "latin1" || charset == "iso_8859-1") {
            decoded.charset = MailCharset::Windows1252;
        } else {
            error = "character set \"" + charset + "\" is not understood";
            return std::nullopt;
        }
    }
    std::string bytes;
    const std::string* encodingField = mail.Find("Content-Transfer-Encoding");
    const std::string encoding = encodingField ? Lower(Trim(*encodingField)) : std::string();
    if (encoding.empty() || encoding == "7bit" || encoding == "8bit" || encoding == "binary") {
        bytes.assign(mail.body);
    } else if (encoding == "quoted-printable") {
        bytes = *DecodeQuotedPrintable(mail.body);
    } else if (encoding == "base64") {
        auto raw = DecodeBase64(mail.body);
        if (!raw) {
            error = "the base64 body is damaged";
            return std::nullopt;
        }
        bytes.reserve(raw->size());
        for (std::size_t i = 0; i < raw->size(); ++i) {
            if ((*raw)[i] == '\r' && i + 1 < raw->size() && (*raw)[i + 1] == '\n') continue;
            bytes += (*raw)[i];
        }
    } else {
        error = "transfer encoding \"" + encoding + "\" is not understood";
        return std::nullopt;
    }
    auto text = ToUtf8(bytes, decoded.charset);
    if (!text) {
        error = "the body is not valid UTF-8 although the mail says so";
        return std::nullopt;
    }
    decoded.text = std::move(*text);
    return decoded;
}

std::string IsoDateFromTime(long long seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

std::optional<std::string> IsoDateFromMail(std::string_view text) {
    auto tokens = Tokens(text);
    std::size_t i = 0;
    if (i < tokens.size() && MonthNumber(tokens[i]) == 0 && !tokens[i].empty() &&
        std::isalpha(static_cast<unsigned char>(tokens[i][0]))) {
        ++i;  // day of the week
    }
    if (tokens.size() < i + 4) return std::nullopt;
    int day, year, hour, minute, second;
    if (!ParseNumber(tokens[i], day)) return std::nullopt;
    const int month = MonthNumber(tokens[i + 1]);
    if (month == 0 || tokens[i + 1].size() > 9) return std::nullopt;
    if (!ParseNumber(tokens[i + 2], year)) return std::nullopt;
    if (tokens[i + 2].size() == 2) year += year < 50 ? 2000 : 1900;
    if (!ParseTime(tokens[i + 3], hour, minute, second)) return std::nullopt;
    int offset = 0;
    if (tokens.size() > i + 4) {
        const std::string_view zone = tokens[i + 4];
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
            for (const auto& [name, minutes] : kZones) {
                if (EqualsNoCase(zone, name)) offset = minutes;
            }
        }
    }
    return IsoDate(year, month, day, hour, minute, second, offset);
}

std::optional<std::string> IsoDateFromMboxSeparator(std::string_view text) {
    // "Sun Dec 13 01:56:16 2026" after the sender, or with a zone before the year.
    const auto tokens = Tokens(text);
    for (std::size_t i = 0; i + 3 < tokens.size(); ++i) {
        const int month = MonthNumber(tokens[i]);
        if (month == 0 || tokens[i].size() != 3) continue;
        int day, hour, minute, second, year;
        if (!ParseNumber(tokens[i + 1], day) || !ParseTime(tokens[i + 2], hour, minute, second)) continue;
        std::size_t y = i + 3;
        if (!ParseNumber(tokens[y], year) && !(y + 1 < tokens.size() && ParseNumber(tokens[++y], year))) continue;
        return IsoDate(year, month, day, hour, minute, second, 0);
    }
    return std::nullopt;
}

std::optional<std::string> ReceivedDate(const MailParts& mail) {
    // Stores put the newest Received field on top: the delivery to this mailbox.
    if (const std::string* received = mail.Find("Received")) {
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
    for (const auto& header : mail.headers) {
        if (EqualsNoCase(header.name, "Received")) oldest = &header.value;
    }
    if (oldest == nullptr) return std::nullopt;
    const std::size_t semicolon = oldest->rfind(';');
    if (semicolon == std::string::npos) return std::nullopt;
    return IsoDateFromMail(std::string_view(*oldest).substr(semicolon + 1));
}

std::string DecodeHeaderText(std::string_view value) {
    const std::string plain = *ToUtf8(value, MailCharset::Unstated);
    if (plain.find("=?") == std::string::npos) return plain;
    static const bool initialised = [] {
        g_mime_init();
        return true;
    }();
    (void)initialised;
    char* decoded = g_mime_utils_header_decode_text(nullptr, plain.c_str());
    if (decoded == nullptr) return plain;
    std::string out = *ToUtf8(decoded, MailCharset::Unstated);
    g_free(decoded);
    return out;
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
            if ((c < 0x20 && c != '\t') || c == 0x7F) escape("x", c);
            else out += static_cast<char>(c);
            ++i;
            continue;
        }
        std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (length == 1 || i + length > text.size() || !IsValidUtf8(text.substr(i, length))) {
            escape("x", c);
            ++i;
            continue;
        }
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
