#include "register/decipher/RegistrationReader.h"

#include "register/core/RegisterConfig.h"
#include "register/core/RegistrationMessage.h"
#include "tamblik32/Tamblik32.h"

#include <utility>

namespace decipher {

namespace {

// The name the TO field gives: the contact, else the company, else the
// recipient's address. Read from the headers, kept apart from the fields.
constexpr int kToName = 1000;
// The ATTN row names this when the registration has no contact.
constexpr std::string_view kAttnSubstitute = "Online Registration";

using RecordText = reg::Text256 reg::RegistrationRecord::*;

// The record fields the mail carries as they stand, and where they go.
constexpr std::pair<RecordText, Field> kPlainFields[] = {
    {&reg::RegistrationRecord::product, Field::product},
    {&reg::RegistrationRecord::version, Field::version},
    {&reg::RegistrationRecord::user_name, Field::user_name},
    {&reg::RegistrationRecord::user_email, Field::user_email},
    {&reg::RegistrationRecord::user_address1, Field::user_address1},
    {&reg::RegistrationRecord::user_address2, Field::user_address2},
    {&reg::RegistrationRecord::user_city_state_zip, Field::user_city_state_zip},
    {&reg::RegistrationRecord::user_day_phone, Field::user_day_phone},
    {&reg::RegistrationRecord::user_evening_phone, Field::user_evening_phone},
    {&reg::RegistrationRecord::user_fax, Field::user_fax},
    {&reg::RegistrationRecord::contact, Field::contact},
    {&reg::RegistrationRecord::company, Field::company},
    {&reg::RegistrationRecord::recipient_email, Field::recipient_email},
    {&reg::RegistrationRecord::answer_heard, Field::answer_heard},
    {&reg::RegistrationRecord::answer_purchased, Field::answer_purchased},
    {&reg::RegistrationRecord::answer_used_at, Field::answer_used_at},
    {&reg::RegistrationRecord::answer_os, Field::answer_os},
    {&reg::RegistrationRecord::card_type, Field::payment_type},
};
// The enciphered ones, with a sample value each to find their rows by.
constexpr std::tuple<RecordText, Field, const char*> kCardFields[] = {
    {&reg::RegistrationRecord::card_number, Field::card_number, "4000123412341234"},
    {&reg::RegistrationRecord::card_expiry, Field::card_expiry, "11/11"},
    {&reg::RegistrationRecord::card_name, Field::card_name, "SAMPLE NAME ON CARD"},
};
constexpr int kProbeProcessor = 0;

std::string Marker(int field) { return "{{" + std::to_string(field) + "}}"; }

using Row = RegistrationReader::Row;

// A builder line as a row: fixed text around the fields it carries.
Row RowFromLine(std::string_view line, const std::vector<std::pair<std::string, int>>& samples) {
    Row row(1);
    for (std::size_t i = 0; i < line.size();) {
        bool found = false;
        for (const auto& [sample, field] : samples) {
            if (line.substr(i).starts_with(sample)) {
                row.push_back({{}, field});
                row.push_back({});
                i += sample.size();
                found = true;
                break;
            }
        }
        if (!found) row.back().text += line[i++];
    }
    return row;
}

// Matches `text` against `row`, giving each field piece its value.
bool MatchRow(const Row& row, std::string_view text, std::string_view* values) {
    if (row.size() == 1) return text == row[0].text;
    const std::string& first = row.front().text;
    const std::string& last = row.back().text;
    if (text.size() < first.size() + last.size() || !text.starts_with(first) || !text.ends_with(last)) return false;
    std::string_view middle = text.substr(first.size(), text.size() - first.size() - last.size());
    // Fields split at the last occurrence of the text between them.
    for (std::size_t k = row.size() - 2; k >= 1; k -= 2) {
        std::string_view value = middle;
        if (k > 1) {
            const std::string& between = row[k - 1].text;
            const std::size_t at = middle.rfind(between);
            if (at == std::string_view::npos) return false;
            value = middle.substr(at + between.size());
            middle = middle.substr(0, at);
        }
        values[k / 2] = value;
        if (k == 1) break;
    }
    return true;
}

void Lines(std::string_view text, std::vector<std::string_view>& lines) {
    lines.clear();
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        pos = next;
    }
}

std::size_t FieldNameLength(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && line[i] != ':') {
        if (line[i] <= ' ' || line[i] > '~') return 0;
        ++i;
    }
    return i < line.size() ? i : 0;
}

// A header field as it is matched: its name, the colon and the value with
// blanks trimmed and runs of blanks made one, so that a field another
// program re-spaced or re-folded still reads as the wizard wrote it.
void HeaderText(std::string_view name, std::string_view value, std::string& text) {
    text.assign(name);
    text += ':';
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    const char* at = value.data();
    const char* const end = at + value.size();
    for (;;) {
        while (at < end && blank(*at)) ++at;
        const char* const word = at;
        while (at < end && !blank(*at)) ++at;
        if (word == at) break;
        // One blank between words, none after the colon (nor after a word
        // that ends in one).
        if (text.back() != ':') text += ' ';
        text.append(word, static_cast<std::size_t>(at - word));
    }
}

std::string HeaderText(std::string_view name, std::string_view value) {
    std::string text;
    HeaderText(name, value, text);
    return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A card number: digits, which blanks and dashes may group, of a length
// cards have (12 to 19 digits).
bool PlausibleCardNumber(std::string_view text) {
    std::size_t digits = 0;
    for (char c : text) {
        if (IsDigit(c)) ++digits;
        else if (c != ' ' && c != '-') return false;
    }
    return digits >= 12 && digits <= 19;
}

bool ParseDigits(std::string_view text, int& value) {
    if (text.empty() || text.size() > 4) return false;
    value = 0;
    for (char c : text) {
        if (!IsDigit(c)) return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// An expiry date as people write it on a form: month and year, as "12/29",
// "1/2029", "12-29", "12.2029", "12 29", "1229", "122029" or "2029-12".
bool PlausibleExpiry(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    int month = 0;
    int year = 0;
    const std::size_t sep = text.find_first_of("/-. ");
    if (sep == std::string_view::npos) {
        if (text.size() != 4 && text.size() != 6) return false;
        if (!ParseDigits(text.substr(0, 2), month) || !ParseDigits(text.substr(2), year)) return false;
    } else {
        std::string_view first = text.substr(0, sep);
        std::string_view second = text.substr(sep + 1);
        if (first.size() == 4) std::swap(first, second);  // year first
        if (first.size() > 2 || (second.size() != 2 && second.size() != 4)) return false;
        if (!ParseDigits(first, month) || !ParseDigits(second, year)) return false;
    }
    return month >= 1 && month <= 12;
}

// Printable text: no control character of any kind.
bool PlausibleName(std::string_view utf8) { return EscapeControls(utf8) == utf8; }

struct BodyMatch {
    std::size_t matched = 0;  // rows matched from the start
    std::size_t line = 0;     // the first body line not matched
    bool mismatch = false;
    bool voided = false;
    bool attnSeen = false;
    std::array<std::string_view, kFieldCount> values{};
};

BodyMatch MatchBody(const std::vector<Row>& rows, const std::vector<std::string_view>& lines, std::size_t start) {
    BodyMatch m;
    std::size_t j = start;
    std::string_view values[4];
    for (; m.matched < rows.size() && j < lines.size(); ++m.matched, ++j) {
        if (lines[j].find(kVoidLine) != std::string_view::npos) {
            m.voided = true;
            break;
        }
        const Row& row = rows[m.matched];
        if (!MatchRow(row, lines[j], values)) {
            m.mismatch = true;
            break;
        }
        for (std::size_t k = 1; k < row.size(); k += 2) {
            const auto field = static_cast<std::size_t>(row[k].field);
            m.values[field] = values[k / 2];
            if (field == static_cast<std::size_t>(Field::contact)) m.attnSeen = true;
        }
    }
    m.line = j;
    if (!m.voided && !m.mismatch) {
        for (; j < lines.size(); ++j) {
            if (lines[j].find(kVoidLine) != std::string_view::npos) m.voided = true;
        }
    }
    return m;
}

bool OnlyEmptyRowsFrom(const std::vector<Row>& rows, std::size_t from) {
    for (std::size_t i = from; i < rows.size(); ++i) {
        if (rows[i].size() != 1 || !rows[i][0].text.empty()) return false;
    }
    return true;
}

}  // namespace

bool IsEncodedCardValue(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) return false;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        char bytes[3];
        char again[5];
        ASCII4toBinary3(text.data() + i, bytes);
        Binary3toASCII4(bytes, again);
        if (text.substr(i, 4) != std::string_view(again, 4)) return false;
    }
    return true;
}

RegistrationReader::RegistrationReader(std::string cipherKey) : key_(std::move(cipherKey)) {
    // A record whose every field holds a marker, sent through the builder: the
    // rows around the markers are the rows a registration mail holds.
    auto record = std::make_unique<reg::RegistrationRecord>();
    std::vector<std::pair<std::string, int>> samples;
    for (const auto& [member, field] : kPlainFields) {
        const int index = static_cast<int>(field);
        (*record).*member = Marker(index);
        samples.emplace_back(Marker(index), index);
    }
    const char* probeKey = reg::kBuiltInCipherKey;
    for (const auto& [member, field, sample] : kCardFields) {
        (*record).*member = sample;
        samples.emplace_back(reg::EncryptCardField(sample, probeKey), static_cast<int>(field));
    }
    samples.emplace_back(reg::ProcessorName(kProbeProcessor), static_cast<int>(Field::processor));

    for (const int freeRegistration : {0, 1}) {
        const std::string text =
            reg::BuildRegistrationMessage(*record, freeRegistration, probeKey, kProbeProcessor).Text();
        std::vector<std::string_view> lines;
        for (std::size_t pos = 0; pos < text.size();) {
            const std::size_t end = text.find("\r\n", pos);
            lines.push_back(std::string_view(text).substr(pos, end - pos));
            pos = end + 2;
        }
        std::vector<Row>& body = freeRegistration ? freeBody_ : cardBody_;
        std::size_t i = 0;
        // The header block, its fields unfolded (unfolding only drops the line
        // end); a line in it that is no field (the ATTN row) opens the body
        // for any mail reader.
        std::vector<std::string> fields;
        for (; i < lines.size() && !lines[i].empty(); ++i) {
            const std::string_view line = lines[i];
            if ((line.front() == ' ' || line.front() == '\t') && !fields.empty()) {
                fields.back() += line;
            } else if (FieldNameLength(line) > 0) {
                fields.emplace_back(line);
            } else {
                body.push_back(RowFromLine(line, samples));
            }
        }
        for (; i < lines.size(); ++i) body.push_back(RowFromLine(lines[i], samples));
        if (freeRegistration) continue;
        for (const std::string& field : fields) {
            const std::size_t nameLength = FieldNameLength(field);
            Row row = RowFromLine(HeaderText(std::string_view(field).substr(0, nameLength),
                                             std::string_view(field).substr(nameLength + 1)),
                                  samples);
            for (std::size_t k = 1; k < row.size(); k += 2) {
                if (row[k].field == static_cast<int>(Field::contact)) row[k].field = kToName;
            }
            headers_.push_back({field.substr(0, FieldNameLength(field)), std::move(row)});
        }
    }
    for (std::size_t i = 0; i < cardBody_.size(); ++i) {
        if (cardBody_[i].size() == 1 && !cardBody_[i][0].text.empty()) {
            recognisedAt_ = i + 1;
            break;
        }
    }
}

bool RegistrationReader::ReadHeaders(const MailParts& mail, Registration& out, std::string& toName) const {
    // Fields the body rows carry are taken from there; the headers only add
    // what the body lacks (the recipient and the name the mail is addressed to).
    bool fixedFieldSeen = false;
    std::string_view values[4];
    thread_local std::string text;  // kept from mail to mail
    for (const HeaderRow& header : headers_) {
        const std::string* value = mail.Find(header.name);
        if (value == nullptr) continue;
        HeaderText(header.name, DecodeHeaderText(*value), text);
        if (!MatchRow(header.row, text, values)) continue;
        if (header.row.size() == 1) fixedFieldSeen = true;
        for (std::size_t k = 1; k < header.row.size(); k += 2) {
            const int field = header.row[k].field;
            std::string utf8(values[k / 2]);
            if (field == kToName) {
                toName = std::move(utf8);
            } else if (field == static_cast<int>(Field::recipient_email)) {
                out[Field::recipient_email] = std::move(utf8);
            }
        }
    }
    return fixedFieldSeen;
}

bool RegistrationReader::Read(const MailParts& mail, const DecodedBody& body, Registration& out,
                              std::string& error) const {
    out.status = RegistrationStatus::NotRegistration;
    for (std::string& field : out.fields) field.clear();
    std::string toName;
    const bool subjectSeen = ReadHeaders(mail, out, toName);

    thread_local std::vector<std::string_view> lines;  // kept from mail to mail
    Lines(body.text, lines);
    std::size_t start = 0;
    // Some mail servers put an empty line of their own between header and body.
    while (start < lines.size() && lines[start].empty()) ++start;

    BodyMatch match = MatchBody(cardBody_, lines, start);
    bool freeRegistration = false;
    if (match.mismatch) {
        BodyMatch asFree = MatchBody(freeBody_, lines, start);
        if (asFree.matched > match.matched) {
            match = asFree;
            freeRegistration = true;
        }
    }
    const std::vector<Row>& rows = freeRegistration ? freeBody_ : cardBody_;
    const bool recognised = subjectSeen || match.voided || match.matched >= recognisedAt_;
    if (!recognised) {
        for (std::string& field : out.fields) field.clear();
        out.status = RegistrationStatus::NotRegistration;
        return true;
    }
    if (match.voided) {
        out.status = RegistrationStatus::Cancelled;
    } else if (match.mismatch) {
        std::string expected;
        for (const auto& piece : rows[match.matched]) expected += piece.field < 0 ? piece.text : "...";
        error = "body line " + std::to_string(match.line + 1) + " is not the registration row \"" + expected + "\"";
        return false;
    } else if (match.matched < rows.size() && !OnlyEmptyRowsFrom(rows, match.matched)) {
        out.status = RegistrationStatus::CutShort;
    } else {
        out.status = RegistrationStatus::Complete;
    }

    for (std::size_t f = 0; f < kFieldCount; ++f) {
        if (match.values[f].data() != nullptr) out.fields[f].assign(match.values[f]);
    }
    for (const auto& [member, field, sample] : kCardFields) {
        const std::size_t f = static_cast<std::size_t>(field);
        if (match.values[f].data() == nullptr) continue;  // the row never arrived
        if (!IsEncodedCardValue(match.values[f])) {
            error = "the " + std::string(kFieldNames[f]) + " row holds no enciphered value";
            return false;
        }
        auto plain = ToUtf8(reg::DecryptCardField(match.values[f], key_.c_str()), body.charset);
        // Another key deciphers to bytes all the same; only what they read as
        // tells a wrong key from the right one. An empty value says nothing.
        const bool plausible = plain && (plain->empty() || (field == Field::card_number ? PlausibleCardNumber(*plain)
                                                           : field == Field::card_expiry ? PlausibleExpiry(*plain)
                                                                                         : PlausibleName(*plain)));
        if (!plausible) {
            error = std::string(kUndecipherable);
            return false;
        }
        out.fields[f] = std::move(*plain);
    }
    // No database keeps a NUL inside a text; no form field holds one.
    for (std::size_t f = 0; f < kFieldCount; ++f) {
        if (out.fields[f].find('\0') != std::string::npos) {
            error = "the " + std::string(kFieldNames[f]) + " row holds a NUL character";
            return false;
        }
    }
    if (freeRegistration && match.matched > 0) {
        // The free line stands where the card rows would be.
        bool freeLineSeen = false;
        for (std::size_t i = 0; i < match.matched; ++i) {
            if (freeBody_[i].size() == 1 && cardBody_.size() > i && freeBody_[i][0].text != cardBody_[i].front().text) {
                freeLineSeen = true;
            }
        }
        if (freeLineSeen) out[Field::payment_type] = std::string(kFreePayment);
    }
    // ATTN names the contact, or the substitute when there is none; the TO
    // field then names the company, or the recipient again when there is none.
    if (match.attnSeen && out[Field::contact] == kAttnSubstitute && toName != kAttnSubstitute) {
        out[Field::contact].clear();
        if (toName != out[Field::recipient_email]) out[Field::company] = toName;
    }
    return true;
}

}  // namespace decipher
