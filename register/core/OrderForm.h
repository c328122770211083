#pragma once
// The order form: the registration as a plain text file to print and mail or
// fax. It holds the card number in plain text.

#include "register/core/RegistrationRecord.h"

#include <cstdint>
#include <string>

namespace reg {

// The text of the order form, every line break as CR LF.
std::string OrderFormText(const RegistrationRecord& record, std::int32_t free_registration);

// Writes the order form to `path`, creating the file readable and writable by
// its owner only, or emptying it if it exists. Returns 0, or -1 when the file
// cannot be opened, written or closed.
int WriteOrderForm(const RegistrationRecord& record, std::int32_t free_registration, const std::string& path);

}  // namespace reg
