/*
 * Builds the four pages shown before the Send page and moves their answers between the controls
 * and the shared RegistrationRecord. Each page lays out its controls in its constructor, fills
 * them from the record in created(), sets the wizard buttons in activated(), and writes the
 * answers back in storeOnNext(). Text crosses between Qt strings and record fields only through
 * FieldText and FieldQString, as the locale's 8-bit text. Every line edit gets a validator that
 * turns line breaks into blanks and, for edits that do not scroll, refuses text wider than the
 * box.
 */
#include "register/frontend/WizardPages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QValidator>

namespace reg {

namespace {

// Every edit of the pages is one line: pasted or dropped line breaks (CR LF,
// CR or LF) become one blank each, as desktop line edits take them. Edits
// designed without horizontal scrolling also take only what fits the box.
class SingleLineValidator : public QValidator {
public:
    // The validator is parented to its edit, so Qt deletes it with the edit; it keeps the edit to
    // measure the text against the box's width.
    SingleLineValidator(QLineEdit* edit, bool scrolls) : QValidator(edit), edit_(edit), scrolls_(scrolls) {}
    State validate(QString& input, int& pos) const override {
        // input.size() is read again on each pass because replacing a CR LF pair shortens the
        // string by one.
        for (qsizetype i = 0; i < input.size(); ++i) {
            if (input[i] != QLatin1Char('\r') && input[i] != QLatin1Char('\n')) continue;
            const bool pair = input[i] == QLatin1Char('\r') && i + 1 < input.size() && input[i + 1] == QLatin1Char('\n');
            input.replace(i, pair ? 2 : 1, QLatin1Char(' '));
            // Two characters became one, so a cursor after the pair moves one place left: "a\r\nb"
            // with the cursor at 4 becomes "a b" with the cursor at 3. A lone CR or LF keeps the
            // length, so the cursor stays.
            if (pair && pos > i) --pos;
        }
        // Scrolling edits take text of any width.
        if (scrolls_) return Acceptable;
        // The room is the contents width less a margin on each side, e.g. a 120-pixel contents
        // rectangle leaves 116. Returning Invalid makes QLineEdit refuse the change and keep its
        // previous text.
        const int room = edit_->contentsRect().width() - 2 * kTextMargin;
        return edit_->fontMetrics().horizontalAdvance(input) <= room ? Acceptable : Invalid;
    }

private:
    static constexpr int kTextMargin = 2;
    QLineEdit* edit_;
    bool scrolls_;
};

QLineEdit* Edit(int id, bool scrolls) {
    auto* edit = new QLineEdit;
    // The object name is "id" followed by the id, e.g. 1008 gives "id1008".
    edit->setObjectName(QStringLiteral("id%1").arg(id));
    edit->setValidator(new SingleLineValidator(edit, scrolls));
    return edit;
}

QCheckBox* Check(int id, const char* text) {
    auto* box = new QCheckBox(QString::fromLatin1(text));
    box->setObjectName(QStringLiteral("id%1").arg(id));
    return box;
}

// "before" + product + "after", with the product cut so the whole stays
// within a 256-byte text.
QString QuestionText(std::string_view before, std::string_view product, std::string_view after) {
    // The product gets what is left of Text256::kCapacity after both fixed parts. For example,
    // "Where will " (11 bytes) and " be used?" (9 bytes) leave kCapacity minus 20 for the product.
    const std::size_t room = Text256::kCapacity - before.size() - after.size();
    std::string text(before);
    // CutToCharacters cuts the product to that room, so the finished text stays within the
    // record's text size.
    text += CutToCharacters(product, room);
    text += after;
    return FieldQString(text);
}

// A text field as stored: empty answers become the not-specified text.
std::string AnswerOrNotSpecified(const QLineEdit* edit) {
    const std::string text = FieldText(edit->text());
    // An edit left empty is stored as kNotSpecified, never as an empty field.
    return text.empty() ? std::string(kNotSpecified) : text;
}

int TickedValue(const std::array<QCheckBox*, 3>& boxes) {
    // The weights make each combination of ticks a distinct index from 0 to 7. For example, the
    // first and third boxes ticked give 4 + 1 = 5.
    return (boxes[0]->isChecked() ? 4 : 0) + (boxes[1]->isChecked() ? 2 : 0) + (boxes[2]->isChecked() ? 1 : 0);
}

}  // namespace

// The record holds bytes in the locale's encoding; toLocal8Bit converts the QString into them.
std::string FieldText(const QString& text) { return text.toLocal8Bit().toStdString(); }

QString FieldQString(std::string_view text) {
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

// ---- Intro -----------------------------------------------------------------

IntroPage::IntroPage(WizardData& data) : WizardPage(QStringLiteral("Introduction"), data) {
    // These texts show only until created() overwrites both labels from the record.
    product_ = label(QStringLiteral("There appears to be an installation problem."), 104, 17, 204, 12);
    product_->setObjectName(QStringLiteral("id2083"));
    product_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    company_ = label(QStringLiteral("Please contact the company who supplied this file."), 104, 28, 204, 12);
    company_->setObjectName(QStringLiteral("id2045"));
    company_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    text_ = place(new QPlainTextEdit, 108, 52, 196, 92);
    text_->setObjectName(QStringLiteral("id2088"));
    text_->setReadOnly(true);
    text_->setAccessibleName(QStringLiteral("Introduction"));
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

// Runs once data_.record is set; the labels and text come from the record, not from the
// constructor's texts.
void IntroPage::created() {
    // Lines of the introduction are separated by CR LF; the edit shows each as one line.
    QString text = FieldQString(data_.record->introduction.view());
    // "Hello\r\nWorld\r\n" becomes "Hello\nWorld\n", so no stray CR is shown at the end of a line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text_->setPlainText(text);
    company_->setText(FieldQString(data_.record->company.view()));
    product_->setText(FieldQString(data_.record->product.view()));
    update();
}

// The first page offers only Next; there is nothing to go back to.
void IntroPage::activated() { sheet()->setWizardButtons(PSWIZB_NEXT); }

// ---- General ---------------------------------------------------------------

const std::array<GeneralPage::Row, 8> GeneralPage::kRows = {{
    {"Name:", 2048, 20, &RegistrationRecord::user_name},
    {"Email:", 2049, 36, &RegistrationRecord::user_email},
    {"Address:", 2079, 52, &RegistrationRecord::user_address1},
    {"Address (line 2):", 2080, 68, &RegistrationRecord::user_address2},
    {"City/State/Zip:", 2089, 84, &RegistrationRecord::user_city_state_zip},
    {"Daytime Phone:", 2092, 100, &RegistrationRecord::user_day_phone},
    {"Evening Phone:", 2090, 118, &RegistrationRecord::user_evening_phone},
    {"FAX:", 2091, 134, &RegistrationRecord::user_fax},
}};

GeneralPage::GeneralPage(WizardData& data) : WizardPage(QStringLiteral("Personal Information"), data) {
    // edits_[i] is built from kRows[i], and storeOnNext relies on that same index to pair each
    // edit with its record field.
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        const Row& row = kRows[i];
        QLabel* caption = label(QString::fromLatin1(row.label), 116, row.y, 60, 12);
        caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        edits_[i] = place(Edit(row.id, true), 180, row.y, 120, 12);
        // The edit is announced by its label.
        caption->setBuddy(edits_[i]);
    }
}

void GeneralPage::activated() { sheet()->setWizardButtons(PSWIZB_BACK | PSWIZB_NEXT); }

void GeneralPage::storeOnNext() {
    // Each edit's text goes into the Text256 member its row points at. Unlike the questionnaire,
    // an empty edit is stored empty here.
    for (std::size_t i = 0; i < kRows.size(); ++i) data_.record->*(kRows[i].field) = FieldText(edits_[i]->text());
}

// ---- Question1 -------------------------------------------------------------

Question1Page::Question1Page(WizardData& data) : WizardPage(QStringLiteral("Questions"), data) {
    heard_label_ = label(QStringLiteral("How did you hear about this product?"), 116, 20, 184, 8);
    heard_label_->setObjectName(QStringLiteral("id1006"));
    // This answer scrolls, while the purchase answer below takes only what fits its box.
    heard_ = place(Edit(1008, true), 116, 33, 184, 12);
    purchased_label_ = label(QStringLiteral("Where did you purchase this product?"), 116, 52, 184, 8);
    purchased_label_->setObjectName(QStringLiteral("id1007"));
    purchased_ = place(Edit(1004, false), 116, 65, 184, 12);
    used_label_ = label(QStringLiteral("Where will this product be used?"), 116, 84, 184, 8);
    used_label_->setObjectName(QStringLiteral("id1009"));
    // The box order Home, Office, School gives the weights 4, 2, 1 that kUsedAtAnswers is indexed
    // by.
    used_ = {place(Check(1025, "Home"), 116, 96, 56, 10), place(Check(1026, "Office"), 180, 96, 56, 10),
             place(Check(1027, "School"), 244, 96, 56, 10)};
    os_label_ = label(QStringLiteral("What operating system will this product run on?"), 116, 116, 184, 8);
    os_label_->setObjectName(QStringLiteral("id1011"));
    os_ = {place(Check(1028, "Win 95/98"), 116, 128, 56, 10), place(Check(1029, "Win NT"), 180, 128, 56, 10),
           place(Check(1030, "Other"), 244, 128, 56, 10)};
}

void Question1Page::created() {
    const std::string_view product = data_.record->product.view();
    // With no product name, the generic questions from the constructor stay.
    if (!product.empty()) {
        heard_label_->setText(QuestionText("How did you hear about ", product, "?"));
        purchased_label_->setText(QuestionText("Where did you purchase ", product, "?"));
        used_label_->setText(QuestionText("Where will ", product, " be used?"));
        os_label_->setText(QuestionText("What operating system will ", product, " run on?"));
    }
    // The answers are announced by their questions. The labels are not made
    // buddies: a product name with "&" would then lose it to a mnemonic.
    heard_->setAccessibleName(heard_label_->text());
    purchased_->setAccessibleName(purchased_label_->text());
}

void Question1Page::activated() { sheet()->setWizardButtons(PSWIZB_BACK | PSWIZB_NEXT); }

void Question1Page::storeOnNext() {
    RegistrationRecord& r = *data_.record;
    // Empty text answers are stored as kNotSpecified.
    r.answer_heard = AnswerOrNotSpecified(heard_);
    r.answer_purchased = AnswerOrNotSpecified(purchased_);
    // TickedValue yields 0 to 7, always a valid index into the eight-entry tables. No ticks gives
    // index 0, the not-specified text.
    r.answer_used_at = kUsedAtAnswers[static_cast<std::size_t>(TickedValue(used_))];
    r.answer_os = kOsAnswers[static_cast<std::size_t>(TickedValue(os_))];
}

// ---- Order -----------------------------------------------------------------

OrderPage::OrderPage(WizardData& data) : WizardPage(QStringLiteral("Payment Information"), data) {
    QLabel* method_label = label(QStringLiteral("Payment Method:"), 116, 45, 60, 12);
    methods_ = place(new QComboBox, 180, 45, 120, 12);
    methods_->setObjectName(QStringLiteral("id1005"));
    // The user can only pick a listed method, not type one.
    methods_->setEditable(false);
    QLabel* name_label = label(QStringLiteral("Name on card:"), 116, 64, 60, 12);
    name_ = place(Edit(2048, true), 180, 64, 120, 12);
    QLabel* number_label = label(QStringLiteral("Credit Card #:"), 116, 85, 60, 12);
    number_ = place(Edit(2050, false), 180, 85, 120, 12);
    QLabel* expiry_label = label(QStringLiteral("Expiration Date:"), 116, 104, 60, 12);
    expiry_ = place(Edit(2051, false), 180, 104, 64, 12);
    // Each field is announced by its label.
    method_label->setBuddy(methods_);
    name_label->setBuddy(name_);
    number_label->setBuddy(number_);
    expiry_label->setBuddy(expiry_);
    label(QStringLiteral("NOTE: Information will be encrypted if sent electronically."), 116, 128, 192, 20)
        ->setWordWrap(true);
}

void OrderPage::created() {
    // Only methods whose enabled flag was set by DecodePaymentCode in main are offered. The tests
    // show every flag cleared for a free registration, which leaves the list empty.
    for (const PaymentMethod& method : *data_.payment_methods)
        if (method.enabled != 0) methods_->addItem(FieldQString(method.name));
    // The list keeps its entries in alphabetical order and starts with no choice.
    methods_->model()->sort(0);
    methods_->setCurrentIndex(-1);
}

void OrderPage::activated() { sheet()->setWizardButtons(PSWIZB_BACK | PSWIZB_NEXT); }

void OrderPage::storeOnNext() {
    update();
    RegistrationRecord& r = *data_.record;
    r.card_name = FieldText(name_->text());
    r.card_number = FieldText(number_->text());
    r.card_expiry = FieldText(expiry_->text());
    // With no method chosen, currentText() is empty, so card_type is stored empty.
    r.card_type = FieldText(methods_->currentText());
}

}  // namespace reg
