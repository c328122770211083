#include "register/decipher/RegistrationLedger.h"

#include "register/decipher/Sha256.h"

#include <string_view>

namespace decipher {

namespace {

// A field as the key sees it: the '>' an mbox writer may have put before a
// line beginning "From " (which mboxo cannot take off again) and trailing
// blanks (which quoted-printable drops) do not count.
std::string_view KeyValue(std::string_view value) {
    const std::size_t quotes = value.find_first_not_of('>');
    if (quotes != std::string_view::npos && quotes > 0 && value.substr(quotes).starts_with("From ")) {
        value.remove_prefix(quotes);
    }
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    return value;
}

}  // namespace


std::string MailKey(const std::string& messageId, const Registration& registration,
                    const std::optional<std::string>& sentDate) {
    if (!messageId.empty()) return messageId;
    // Fields are separated by a NUL, which no field can hold.
    std::string text = "registration";
    text += '\0';
    text += sentDate.value_or("");
    text += '\0';
    text += StatusText(registration.status);
    for (std::size_t f = 0; f < kFieldCount; ++f) {
        text += '\0';
        if (static_cast<Field>(f) == Field::card_number) text += MaskCardNumber(KeyValue(registration.fields[f]));
        else text += KeyValue(registration.fields[f]);
    }
    return "registration:" + Sha256Hex(text);
}


bool IsPostgresLocation(const std::string& location) {
    const std::string_view text = location;
    if (text.starts_with("postgresql://") || text.starts_with("postgres://")) return true;
    // A keyword=value string begins with one of libpq's keywords; a file
    // name that happens to hold an '=' does not.
    for (std::string_view keyword : {"host=", "hostaddr=", "dbname=", "service=", "user=", "port="}) {
        if (text.starts_with(keyword)) return true;
    }
    return false;
}

std::unique_ptr<RegistrationLedger> RegistrationLedger::OpenForImport(const std::string& location, std::string& error) {
    return IsPostgresLocation(location) ? OpenPostgresLedger(location, true, error)
                                        : OpenSqliteLedger(location, true, error);
}

std::unique_ptr<RegistrationLedger> RegistrationLedger::OpenForExport(const std::string& location, std::string& error) {
    return IsPostgresLocation(location) ? OpenPostgresLedger(location, false, error)
                                        : OpenSqliteLedger(location, false, error);
}

}  // namespace decipher
