// The names and texts of a registration's fields and status, which every
// part of the tool shares, the ledger modules too.
#include "register/decipher/RegistrationReader.h"

namespace decipher {

// Entries must follow the order of the Field enum: code elsewhere indexes this array with a Field
// cast to a number, and the ledger builds its columns and placeholders in this order.
const std::array<std::string_view, kFieldCount> kFieldNames = {
    "product", "version", "user_name", "user_email", "user_address1", "user_address2",
    "user_city_state_zip", "user_day_phone", "user_evening_phone", "user_fax", "contact", "company",
    "recipient_email", "answer_heard", "answer_purchased", "answer_used_at", "answer_os", "payment_type",
    "card_number", "card_expiry", "card_name", "processor",
};

// NotRegistration falls through to the final return, so any value not named in the switch also
// reads as "not a registration". These texts are what the ledger stores and what its CHECK
// constraint allows.
std::string_view StatusText(RegistrationStatus status) {
    switch (status) {
        case RegistrationStatus::Complete: return "complete";
        case RegistrationStatus::Cancelled: return "cancelled by user";
        case RegistrationStatus::CutShort: return "cut short";
        case RegistrationStatus::NotRegistration: break;
    }
    return "not a registration";
}

// Reverses StatusText by trying each status in turn; an unknown text gives nullopt.
std::optional<RegistrationStatus> StatusFromText(std::string_view text) {
    for (auto status : {RegistrationStatus::Complete, RegistrationStatus::Cancelled, RegistrationStatus::CutShort,
                        RegistrationStatus::NotRegistration}) {
        if (StatusText(status) == text) return status;
    }
    return std::nullopt;
}

// Counts the digits first, then stars each digit while more than four remain. For example,
// "4000-1234-1234-1234" has 16 digits and becomes "****-****-****-1234". Other characters stay as
// they are, and four or fewer digits leave the text unchanged.
std::string MaskCardNumber(std::string_view number) {
    std::string masked(number);
    std::size_t digitsLeft = 0;
    for (char c : number) digitsLeft += (c >= '0' && c <= '9') ? 1 : 0;
    for (char& c : masked) {
        if (c >= '0' && c <= '9') {
            if (digitsLeft > 4) c = '*';
            --digitsLeft;
        }
    }
    return masked;
}

}  // namespace decipher
