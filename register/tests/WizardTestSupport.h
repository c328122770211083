#pragma once
// Helpers for the wizard tests: a record and payment table as start-up makes
// them, answered message boxes, and a user's clicks on the wizard's buttons.

#include "platform/registry/Registry.h"
#include "register/core/PaymentMethods.h"
#include "register/frontend/RegisterWizard.h"
#include "register/frontend/WizardHooks.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace wiztest {

struct WizardSetup {
    reg::PaymentMethodTable methods = reg::MakePaymentMethods();
    reg::WizardData data;

    WizardSetup(std::int32_t questions, char payment_code) { Renew(questions, payment_code); }
    WizardSetup(const WizardSetup&) = delete;
    WizardSetup& operator=(const WizardSetup&) = delete;

    // A fresh record for a new wizard (the Send page of the last one owns the old record).
    void Renew(std::int32_t questions, char payment_code) {
        data.record_owner = std::make_unique<reg::RegistrationRecord>();
        data.record = data.record_owner.get();
        data.record->questions_enabled = questions;
        data.record->payment_code = payment_code;
        data.record->product = "Widget Studio";
        data.record->company = "Acme Widgets Ltd";
        data.record->introduction = "Hello\r\n\r\nWorld\r\n";
        data.record->recipient_email = "orders@acme.example";
        data.free_registration = reg::DecodePaymentCode(payment_code, methods);
        data.payment_methods = &methods;
        data.cipher_key = "a key for the tests, any sentence will do here";
    }
    reg::RegistrationRecord& record() { return *data.record; }
};

// Every message box the program shows, answered with OK.
class MessageBoxes {
public:
    MessageBoxes() {
        reg::SetMessageBoxHook([this](const reg::MessageBoxRequest& request) { shown.push_back(request); });
    }
    ~MessageBoxes() { reg::SetMessageBoxHook({}); }
    std::vector<reg::MessageBoxRequest> shown;
};

// An empty registry, so nothing of the machine's own settings leaks in.
class EmptyRegistry {
public:
    EmptyRegistry() : store(std::make_shared<platform::MemoryRegistry>()) { platform::SetRegistryStore(store); }
    ~EmptyRegistry() { platform::SetRegistryStore(nullptr); }
    std::shared_ptr<platform::MemoryRegistry> store;
};

inline void Settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

inline void Click(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
    Settle();
}

inline void Click(reg::RegisterWizard& wizard, QWizard::WizardButton which) { Click(wizard.button(which)); }

// What a user sees of a wizard button: shown and clickable.
inline bool Usable(reg::RegisterWizard& wizard, QWizard::WizardButton which) {
    QAbstractButton* b = wizard.button(which);
    return b->isVisible() && b->isEnabled();
}

}  // namespace wiztest
