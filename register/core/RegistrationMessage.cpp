#include "register/core/RegistrationMessage.h"

#include "platform/sysinfo/SysInfo.h"
#include "register/core/FixedText.h"

#include <algorithm>

namespace reg {

namespace {

// prefix + value + suffix, the value cut so that prefix and value fit the line buffer.
std::string Line(std::string_view prefix, std::string_view value, std::string_view suffix) {
    std::string line(prefix);
    line += CutToCharacters(value, kLineBufferSize - prefix.size());
    line += suffix;
    return line;
}

std::string_view OrIfEmpty(std::string_view value, std::string_view substitute) {
    return value.empty() ? substitute : value;
}

std::string CardLine(std::string_view label, std::string_view value, std::string_view suffix,
                     const char* cipher_key) {
    std::string line(label);
    line += EncryptCardField(CutToCharacters(value, kCardValueLimit), cipher_key);
    line += suffix;
    return line;
}

}  // namespace

std::string RegistrationMessage::Text() const {
    std::string text;
    for (const auto& row : rows) text += row;
    return text;
}

RegistrationMessage BuildRegistrationMessage(const RegistrationRecord& record, std::int32_t free_registration,
                                             const char* cipher_key, int processorType) {
    const RegistrationRecord& r = record;
    RegistrationMessage message;
    auto& rows = message.rows;
    rows.reserve(40);

    if (r.user_email.empty()) {
        rows.emplace_back("FROM: unknown\r\n");
        rows.emplace_back("REPLY-TO:<unknown>\r\n");
    } else {
        rows.push_back(Line("FROM: ", r.user_email, "\r\n"));
        rows.push_back(Line("REPLY-TO:<", r.user_email, ">\r\n"));
    }
    // A folded header field: the second line starts with a blank.
    const std::string_view toName = OrIfEmpty(OrIfEmpty(r.contact, r.company), r.recipient_email);
    rows.push_back(Line("TO: ", toName, "\r\n") + Line(" <", r.recipient_email, ">\r\n"));
    rows.emplace_back("Subject: Online Registration\r\n");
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
    message.progress_mark = rows.size();

    rows.emplace_back("\r\n");
    rows.emplace_back("Credit Card Information (all but CC Type encrypted)\r\n");
    rows.push_back(std::string(51, '=') + "\r\n");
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
    rows.push_back(Line("Processor --> ", ProcessorName(processorType), "\r\n\r\n"));

    // The record holds UTF-8. A mail with any 8-bit byte says so, or the
    // vendor's mail program guesses; an all-ASCII mail goes out unchanged.
    const bool eightBit = std::any_of(rows.begin(), rows.end(), [](const std::string& row) {
        return std::any_of(row.begin(), row.end(), [](char c) { return static_cast<unsigned char>(c) > 127; });
    });
    if (eightBit) {
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(endOfHeaders),
                    {std::string(kMimeVersionRow), std::string(kContentTypeRow)});
        message.progress_mark += 2;
    }
    return message;
}

RegistrationMessage BuildRegistrationMessage(const RegistrationRecord& record, std::int32_t free_registration,
                                             const char* cipher_key) {
    return BuildRegistrationMessage(record, free_registration, cipher_key, platform::ProcessorType());
}

}  // namespace reg
