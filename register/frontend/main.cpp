// The register program: loads register.dat from the current directory into
// the registration record and runs the registration wizard. The command line
// is not used.

#include "register/core/OrderForm.h"
#include "register/core/PaymentMethods.h"
#include "register/core/RegisterConfig.h"
#include "register/frontend/RegisterWizard.h"
#include "register/frontend/SendPage.h"
#include "register/frontend/WizardHooks.h"

#include <QApplication>

#include <clocale>
#include <cstdlib>

int main(int argc, char** argv) {
    // The command line is not used: the toolkit does not see it either.
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication app(qtArgc, argv);
    // The toolkit hands typed text over as UTF-8 whatever the locale says; the
    // character-safe cuts of the record must count characters the same way.
    if (MB_CUR_MAX == 1) std::setlocale(LC_CTYPE, "C.UTF-8");
    reg::MessageBoxFailureReport report;
    // A run that was killed could not remove the order form it showed; the
    // card number must not stay on disk.
    reg::RemoveStaleViewerForm(reg::kViewerFileName);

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
