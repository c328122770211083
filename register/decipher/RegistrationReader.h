#pragma once
// Reads a received registration mail back into the fields the customer
// entered. The rows are learnt from the registration program's own message
// builder, so the reader expects exactly what the wizard sends.

#include "register/decipher/MailText.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace decipher {

enum class RegistrationStatus { Complete, Cancelled, CutShort, NotRegistration };

// "complete", "cancelled by user", "cut short", "not a registration".
std::string_view StatusText(RegistrationStatus status);
std::optional<RegistrationStatus> StatusFromText(std::string_view text);

// What a registration mail tells, in the order of the table columns.
enum class Field : std::size_t {
    product,
    version,
    user_name,
    user_email,
    user_address1,
    user_address2,
    user_city_state_zip,
    user_day_phone,
    user_evening_phone,
    user_fax,
    contact,
    company,
    recipient_email,
    answer_heard,
    answer_purchased,
    answer_used_at,
    answer_os,
    payment_type,  // the card type, or "free" for a free registration
    card_number,
    card_expiry,
    card_name,
    processor,
    count_,
};
inline constexpr std::size_t kFieldCount = static_cast<std::size_t>(Field::count_);
extern const std::array<std::string_view, kFieldCount> kFieldNames;

struct Registration {
    RegistrationStatus status = RegistrationStatus::NotRegistration;
    std::array<std::string, kFieldCount> fields;  // UTF-8

    std::string& operator[](Field f) { return fields[static_cast<std::size_t>(f)]; }
    const std::string& operator[](Field f) const { return fields[static_cast<std::size_t>(f)]; }
};

// The text a cancelled send leaves in the mail.
inline constexpr std::string_view kVoidLine = "**** VOID - THIS REGISTRATION WAS CANCELLED BY USER ****";
// What the card rows say for a free registration.
inline constexpr std::string_view kFreePayment = "free";

// Why a registration whose card fields do not read as a card number, an
// expiry date and a name is refused.
inline constexpr std::string_view kUndecipherable = "card fields do not decipher: wrong key?";

// Whether `text` is a whole number of the 4-character groups that the card
// encoding produces.
bool IsEncodedCardValue(std::string_view text);

// All but the last four digits of `number` replaced by '*'; other characters stay.
std::string MaskCardNumber(std::string_view number);

class RegistrationReader {
public:
    // `cipherKey`: the key the card fields were enciphered with.
    explicit RegistrationReader(std::string cipherKey);

    // The registration a mail holds, its status and fields, into `out` (whose
    // strings keep their memory for the next mail). False, with the reason in
    // `error`, when it starts like a registration but its rows are not what
    // the registration program writes, or a card field does not decipher.
    bool Read(const MailParts& mail, const DecodedBody& body, Registration& out, std::string& error) const;

    // A piece of a row: fixed text, or a field's value.
    struct Piece {
        std::string text;
        int field = -1;  // a Field, kToName, or -1 for fixed text
    };
    using Row = std::vector<Piece>;
    struct HeaderRow {
        std::string name;
        Row row;  // the whole unfolded field, "Name:" included
    };

private:
    bool ReadHeaders(const MailParts& mail, Registration& out, std::string& toName) const;
    std::string key_;
    std::vector<HeaderRow> headers_;
    std::vector<Row> cardBody_;
    std::vector<Row> freeBody_;
    std::size_t recognisedAt_ = 0;  // body rows that mark a mail as a registration once matched
};

}  // namespace decipher
