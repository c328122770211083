// The register program: loads register.dat from the current directory into
// the registration record and runs the registration wizard. The command line
// is not used.

#include "register/frontend/PaymentMethods.h"
#include "register/frontend/RegisterConfig.h"
#include "register/frontend/RegisterWizard.h"
#include "register/frontend/WizardHooks.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    reg::MessageBoxFailureReport report;

    reg::PaymentMethodTable PaymentMethods = reg::MakePaymentMethods();

    reg::WizardData data;
    // The cipher key: register.dat may name one, else the built-in sentence.
    data.cipher_key = reg::ReadCipherKey(reg::kConfigFileName);

    data.record_owner = reg::CreateRegistrationRecord(report);
    if (!data.record_owner) return -1;
    data.record = data.record_owner.get();

    data.free_registration = reg::DecodePaymentCode(data.record->payment_code, PaymentMethods);
    data.payment_methods = &PaymentMethods;

    reg::RunWizard(data);
    return 1;
}
