#pragma once
// The registration wizard: a classic-style wizard of three to five pages that
// fill the RegistrationRecord, each page drawn in dialog units of 8-point text
// with the side picture at its left, as the pages were designed.

#include "register/core/PaymentMethods.h"
#include "register/core/RegistrationRecord.h"

#include <QPointer>
#include <QWizard>
#include <QWizardPage>

#include <cstdint>
#include <memory>
#include <string>

class QGroupBox;
class QLabel;

namespace reg {

// Wizard-button requests, as the pages ask for them (Back 1, Next 2,
// Finish 4, disabled Finish 8).
inline constexpr int PSWIZB_BACK = 1;
inline constexpr int PSWIZB_NEXT = 2;
inline constexpr int PSWIZB_FINISH = 4;
inline constexpr int PSWIZB_DISABLEDFINISH = 8;

inline constexpr char kWizardCaption[] = "Enlistor";

// Page ids, in wizard order; absent pages are simply not added.
enum WizardPageId { kIntroPage = 100, kGeneralPage = 101, kQuestion1Page = 117, kOrderPage = 106, kSendPage = 107 };

// Everything the pages share: the record and the payment table from start-up.
struct WizardData {
    RegistrationRecord* record = nullptr;
    // The record's owner until the Send page takes it; the Send page releases
    // it when the page goes away.
    std::unique_ptr<RegistrationRecord> record_owner;
    const PaymentMethodTable* payment_methods = nullptr;
    std::int32_t free_registration = 0;
    std::string cipher_key;
};

// Converts the designed places, given in dialog units of 8-point text, to pixels.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    QRect rect(int x, int y, int width, int height) const;
    QSize size(int width, int height) const;

private:
    int base_x_;  // average character width
    int base_y_;  // character height
};

// The font every page is laid out in: an 8-point sans face of classic dialog widths.
QFont PageFont();

// The side picture: our own 121 x 234 image.
QPixmap SidePicture();

class RegisterWizard;

// One page of the wizard. The toolkit's events are mapped to the page events
// the pages were written for: created once, activated on every visit, stored
// on Next only, and asked before the wizard is cancelled.
class WizardPage : public QWizardPage {
    Q_OBJECT
public:
    WizardPage(const QString& groupTitle, WizardData& data, QWidget* parent = nullptr);

    // Called once, the first time the page is shown.
    virtual void created() {}
    // The page became current: request its wizard buttons.
    virtual void activated() = 0;
    // Next (or Finish) was pressed on this page.
    virtual void storeOnNext() {}
    // The wizard is about to be cancelled or closed; false refuses.
    virtual bool queryCancel() { return true; }
    // Finish was pressed on this page; false keeps the wizard open.
    virtual bool finish() { return true; }

    RegisterWizard* sheet() const;
    const DialogUnits& units() const { return units_; }
    QGroupBox* groupBox() const { return group_; }

    void initializePage() override;
    // Going Back stores nothing and keeps what was typed.
    void cleanupPage() override {}
    bool validatePage() override;
    int nextId() const override;

protected:
    // Places a child control at its designed position.
    template <typename W>
    W* place(W* widget, int x, int y, int width, int height) {
        widget->setParent(this);
        widget->setGeometry(units_.rect(x, y, width, height));
        return widget;
    }
    QLabel* label(const QString& text, int x, int y, int width, int height);

    WizardData& data_;

private:
    DialogUnits units_;
    QGroupBox* group_ = nullptr;
};

class RegisterWizard : public QWizard {
    Q_OBJECT
public:
    explicit RegisterWizard(WizardData& data, QWidget* parent = nullptr);

    // The page ids in the order they are shown.
    QList<int> pageOrder() const { return order_; }

    // Requests of the pages, as the property sheet takes them: button values
    // and cancel-to-close arrive queued, the Finish text at once.
    void setWizardButtons(int flags);
    void setFinishText(const QString& text);
    void cancelToClose();

    // What the buttons show now (after the queued requests were handled).
    int wizardButtons() const { return flags_; }

    void reject() override;
    void accept() override;
    // The page after `id` in the page set, or -1 after the last.
    int pageAfter(int id) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void applyButtons();
    void pageShown(int id);

    QList<int> order_;
    int flags_ = PSWIZB_NEXT;
    bool finish_text_set_ = false;
    bool cancel_disabled_ = false;
};

// Builds the page set from the record and the payment table, shows the wizard
// modally and returns when it has closed.
void RunWizard(WizardData& data);

}  // namespace reg
