/*
 * Builds the registration mail as a list of pieces, each ending in CR LF: the header rows first,
 * then the product, personal, questionnaire, card and machine sections. Line cuts each value to
 * fit the line buffer, and CardLine cuts and enciphers each card value. Header values outside
 * ASCII go through HeaderText, which turns them into base64 encoded words. If any piece holds a
 * byte above 127, three MIME rows are inserted right after the header rows and the progress mark
 * moves with them. NewMessageId and OverrideMessageId share a mutex-guarded identifier that, once
 * set, replaces every new one.
 */
#include "register/core/RegistrationMessage.h"

#include "platform/sysinfo/SysInfo.h"
#include "register/core/FixedText.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <random>

namespace reg {

namespace {

// prefix + value + suffix, the value cut so that prefix and value fit the line buffer.
std::string Line(std::string_view prefix, std::string_view value, std::string_view suffix) {
    // The suffix is added after the cut and is not counted against the buffer. With the
    // 14-character "Name -------> " label, the value is cut to 256 - 14 = 242.
    std::string line(prefix);
    line += CutToCharacters(value, kLineBufferSize - prefix.size());
    line += suffix;
    return line;
}

std::string_view OrIfEmpty(std::string_view value, std::string_view substitute) {
    return value.empty() ? substitute : value;
}

// Only bytes above 127 count, so control characters still pass as ASCII.
bool IsAscii(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) > 127; });
}

// Packs three bytes into a 24-bit group and pads a short final group with zero bytes. A group of n
// real bytes gives n + 1 digits, and the rest of its four places become '='. Example: the single
// byte "M" (0x4D) makes the group 0x4D0000, whose first digits are 19 and 16, so the result is
// "TQ==".
std::string Base64(std::string_view bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k)
            group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (std::size_t k = 0; k < 4; ++k) out += k <= n ? kDigits[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
    return out;
}

// A domain as a message identifier may carry it: dot-separated labels of
// letters, digits and hyphens.
bool IsPlainDomain(std::string_view name) {
    // The whole name may have at most 253 characters and each label at most 63. An empty label
    // fails: a leading dot or two dots in a row fail at the dot, and a trailing dot leaves label
    // at 0 for the final check.
    if (name.empty() || name.size() > 253) return false;
    std::size_t label = 0;
    for (const char c : name) {
        if (c == '.') {
            if (label == 0) return false;
            label = 0;
            continue;
        }
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok || ++label > 63) return false;
    }
    return label != 0;
}

// Read by NewMessageId and written by OverrideMessageId under this mutex. While it holds a value,
// every mail gets that same identifier.
std::mutex g_message_id_mutex;
std::optional<std::string> g_fixed_message_id;

std::string CardLine(std::string_view label, std::string_view value, std::string_view suffix,
                     const char* cipher_key) {
    std::string line(label);
    // The value is cut to kCardValueLimit before enciphering, whatever the label's length. The
    // enciphered text itself is not cut again.
    line += EncryptCardField(CutToCharacters(value, kCardValueLimit), cipher_key);
    line += suffix;
    return line;
}

}  // namespace

std::string HeaderText(std::string_view text) {
    if (IsAscii(text)) return std::string(text);
    // 30 bytes make 40 base64 characters: each word with its folding stays
    // well inside a 76-character line. A word never splits a UTF-8 character.
    constexpr std::size_t kWordBytes = 30;
    std::string out;
    // Each pass encodes at most kWordBytes bytes as one word and moves on to the first byte it did
    // not take.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = std::min(text.size(), at + kWordBytes);
        while (end < text.size() && end > at + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        // Each later word starts a continuation line that begins with a space, which folds it into
        // the same header field.
        if (!out.empty()) out += "\r\n ";
        out += "=?UTF-8?B?" + Base64(text.substr(at, end - at)) + "?=";
        at = end;
    }
    return out;
}

std::string NewMessageId(const RegistrationRecord& record) {
    {
        std::lock_guard lock(g_message_id_mutex);
        // The lock is released before the host lookup and random draws below, so they run without
        // holding it.
        if (g_fixed_message_id) return *g_fixed_message_id;
    }
    std::string domain;
    const std::string_view email = record.user_email.view();
    // Takes the part after the last '@' of the sender's address. If that part is not a plain
    // domain, the host name is tried next, then "localhost".
    if (const std::size_t at = email.rfind('@'); at != std::string_view::npos && IsPlainDomain(email.substr(at + 1)))
        domain = email.substr(at + 1);
    if (domain.empty()) {
        char host[256] = {};
        // One byte is held back and the buffer starts zeroed, so the name stays NUL-terminated
        // even if gethostname fills the rest.
        if (::gethostname(host, sizeof host - 1) == 0 && IsPlainDomain(host)) domain = host;
    }
    if (domain.empty()) domain = "localhost";

    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    // The UTC time as 14 digits: year, month, day, hour, minute, second.
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &utc);
    std::random_device random;
    // Two draws from random_device are joined into 64 bits and printed as 16 lowercase hex digits.
    // This keeps two mails sent in the same second apart.
    const std::uint64_t bits = (static_cast<std::uint64_t>(random()) << 32) ^ random();
    char unique[17];
    std::snprintf(unique, sizeof unique, "%016llx", static_cast<unsigned long long>(bits));
    return "<" + std::string(stamp) + "." + unique + "@" + domain + ">";
}

void OverrideMessageId(std::optional<std::string> message_id) {
    std::lock_guard lock(g_message_id_mutex);
    g_fixed_message_id = std::move(message_id);
}

std::string RegistrationMessage::Text() const {
    std::string text;
    // Pieces are joined with nothing between them, because each one already ends in CR LF.
    for (const auto& row : rows) text += row;
    return text;
}

RegistrationMessage BuildRegistrationMessage(const RegistrationRecord& record, std::int32_t free_registration,
                                             const char* cipher_key, int processorType,
                                             std::string_view message_id) {
    const RegistrationRecord& r = record;
    RegistrationMessage message;
    auto& rows = message.rows;
    rows.reserve(40);

    if (r.user_email.empty()) {
        rows.emplace_back("FROM: unknown\r\n");
        rows.emplace_back("REPLY-TO:<unknown>\r\n");
    } else {
        // A name outside ASCII travels as encoded words; the rest stays as designed.
        rows.push_back("FROM: " + HeaderText(Line("FROM: ", r.user_email, "").substr(6)) + "\r\n");
        rows.push_back(Line("REPLY-TO:<", r.user_email, ">\r\n"));
    }
    // A folded header field: the second line starts with a blank.
    const std::string_view toName = OrIfEmpty(OrIfEmpty(r.contact, r.company), r.recipient_email);
    // This piece holds two lines: the name, then the address in angle brackets on a folded line
    // that begins with a space.
    rows.push_back("TO: " + HeaderText(Line("TO: ", toName, "").substr(4)) + "\r\n" +
                   Line(" <", r.recipient_email, ">\r\n"));
    rows.emplace_back("Subject: Online Registration\r\n");
    if (!message_id.empty()) rows.push_back("Message-ID: " + std::string(message_id) + "\r\n");
    // The index just after the Subject or Message-ID row. The MIME rows go in here, ahead of the
    // ATTN row.
    const std::size_t endOfHeaders = rows.size();
    rows.push_back(Line("ATTN - ", OrIfEmpty(r.contact, "Online Registration"), "\r\n\r\n"));

    rows.emplace_back("Product Being Registered\r\n");
    rows.push_back(std::string(24, '=') + "\r\n");
    rows.push_back(Line("PRODUCT ----> ", r.product, "\r\n"));
    rows.push_back(Line("VERSION ----> ", r.version, "\r\n\r\n"));

    rows.emplace_back("Personal Information of User\r\n");
    rows.push_back(std::string(28, '=') + "\r\n");
    rows.push_back(Line("Name -------> ", r.user_name, "\r\n"));
    rows.push_back(Line("Email ------> ", r.user_email, "\r\n"));
    rows.push_back(Line("Address ----> ", r.user_address1, "\r\n"));
    rows.push_back(Line("Address ----> ", r.user_address2, "\r\n"));
    rows.push_back(Line("Address ----> ", r.user_city_state_zip, "\r\n"));
    rows.push_back(Line("Day Phone --> ", r.user_day_phone, "\r\n"));
    rows.push_back(Line("Eve Phone --> ", r.user_evening_phone, "\r\n"));
    rows.push_back(Line("Fax --------> ", r.user_fax, "\r\n\r\n"));

    // Written whether or not the questionnaire page was shown.
    rows.emplace_back("Answers to Questionaire\r\n");
    rows.push_back(std::string(23, '=') + "\r\n");
    rows.emplace_back("How did you hear about our product?\r\n");
    rows.push_back(Line("", r.answer_heard, "\r\n\r\n"));
    rows.emplace_back("Where did you purchase our product?\r\n");
    rows.push_back(Line("", r.answer_purchased, "\r\n\r\n"));
    rows.emplace_back("Where will this product be used?\r\n");
    rows.push_back(Line("", r.answer_used_at, "\r\n\r\n"));
    rows.emplace_back("What operating system will this product run on?\r\n");
    rows.push_back(Line("", r.answer_os, "\r\n\r\n"));
    // BeforeProgressMark and AfterProgressMark split the rows here. The MIME rows are inserted
    // before this point, which is why the mark is raised by three further down.
    message.progress_mark = rows.size();

    rows.emplace_back("\r\n");
    rows.emplace_back("Credit Card Information (all but CC Type encrypted)\r\n");
    rows.push_back(std::string(51, '=') + "\r\n");
    // Any nonzero value counts as free. The four card rows become a single line, so a free mail
    // has three pieces fewer.
    if (free_registration) {
        rows.emplace_back("<NULL> Product is being registered for free ...\r\n\r\n");
    } else {
        rows.push_back(Line("CC Type -----------> ", r.card_type, "\r\n"));
        rows.push_back(CardLine("CC Number ---------> ", r.card_number, "\r\n", cipher_key));
        rows.push_back(CardLine("Expiration Date ---> ", r.card_expiry, "\r\n", cipher_key));
        rows.push_back(CardLine("Name on Card ------> ", r.card_name, "\r\n\r\n", cipher_key));
    }

    rows.emplace_back("User's Machine Information\r\n");
    rows.push_back(std::string(26, '=') + "\r\n");
    // The processor code comes from the caller; the three-argument overload passes this machine's
    // own code.
    rows.push_back(Line("Processor --> ", ProcessorName(processorType), "\r\n\r\n"));

    // The record holds UTF-8. A mail with any 8-bit byte says so, or the
    // vendor's mail program guesses; an all-ASCII mail goes out unchanged.
    const bool eightBit = !std::all_of(rows.begin(), rows.end(), [](const std::string& row) { return IsAscii(row); });
    if (eightBit) {
        // All three rows go in at the same index, in this order.
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(endOfHeaders),
                    {std::string(kMimeVersionRow), std::string(kContentTypeRow), std::string(kTransferEncodingRow)});
        message.progress_mark += 3;
    }
    return message;
}

RegistrationMessage BuildRegistrationMessage(const RegistrationRecord& record, std::int32_t free_registration,
                                             const char* cipher_key, int processorType) {
    // An empty message_id adds no Message-ID row.
    return BuildRegistrationMessage(record, free_registration, cipher_key, processorType, {});
}

RegistrationMessage BuildRegistrationMessage(const RegistrationRecord& record, std::int32_t free_registration,
                                             const char* cipher_key) {
    // Each call draws a new identifier, unless a test has fixed one.
    return BuildRegistrationMessage(record, free_registration, cipher_key, platform::ProcessorType(),
                                    NewMessageId(record));
}

}  // namespace reg
