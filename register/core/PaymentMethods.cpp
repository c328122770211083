/*
 * Turns the payment code character into the enabled flags of the four-card table, plus the
 * free-registration result.
 */
#include "register/core/PaymentMethods.h"

namespace reg {

PaymentMethodTable MakePaymentMethods() {
    return {{{"VISA", 0}, {"MASTERCARD", 0}, {"DISCOVER", 0}, {"AMERICAN EXPRESS", 0}}};
}

std::int32_t DecodePaymentCode(char payment_code, PaymentMethodTable& PaymentMethods) {
    for (auto& method : PaymentMethods) method.enabled = 0;
    // The characters '0' to '?' map to 0 to 15; for example '5' is binary 101, which enables VISA
    // and DISCOVER.
    const int v = static_cast<unsigned char>(payment_code) - '0';
    if (v < 0 || v > 15) return 0;
    if (v == 0) return 1;
    for (std::size_t i = 0; i < PaymentMethods.size(); ++i) {
        if (v & (1 << i)) PaymentMethods[i].enabled = 1;
    }
    return 0;
}

}  // namespace reg
