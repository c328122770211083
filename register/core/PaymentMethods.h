#pragma once
// The payment cards the Order page offers, decoded from the one-character
// payment code of register.dat.

#include <array>
#include <cstdint>
#include <string>

namespace reg {

struct PaymentMethod {
    std::string name;
    std::int32_t enabled = 0;
};

using PaymentMethodTable = std::array<PaymentMethod, 4>;

// "VISA", "MASTERCARD", "DISCOVER", "AMERICAN EXPRESS", all disabled; the
// position in the table is the bit of the payment code that enables it.
PaymentMethodTable MakePaymentMethods();

// Clears and then sets the enabled flags of `PaymentMethods` from
// `payment_code`, and returns free_registration (1 for "0", else 0). A code
// outside "0".."?" enables nothing and is not free.
std::int32_t DecodePaymentCode(char payment_code, PaymentMethodTable& PaymentMethods);

}  // namespace reg
