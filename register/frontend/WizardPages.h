#pragma once
// The four pages before the Send page: Intro, General (personal details),
// Question1 (the questionnaire) and Order (payment).

#include "register/frontend/RegisterWizard.h"

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace reg {

inline constexpr char kNotSpecified[] = "*NOT SPECIFIED BY USER*";

// The stored answer for the ticked boxes of one question: first box 4,
// second 2, third 1.
inline constexpr std::array<const char*, 8> kUsedAtAnswers = {
    kNotSpecified, "School", "Office", "Office and School",
    "Home", "Home and School", "Home and Office", "Home, Office, and School"};
inline constexpr std::array<const char*, 8> kOsAnswers = {
    kNotSpecified, "Other", "Windows NT", "Windows NT and Other",
    "Windows 95/98", "Windows 95/98 and Other", "Windows 95/98 and Windows NT",
    "Windows 95/98, Windows NT, and Other"};

// Text of a control as a record field takes it: the locale's 8-bit text.
std::string FieldText(const QString& text);
QString FieldQString(std::string_view text);

class IntroPage : public WizardPage {
    Q_OBJECT
public:
    explicit IntroPage(WizardData& data);
    void created() override;
    void activated() override;

private:
    QLabel* product_;       // 2083
    QLabel* company_;       // 2045
    QPlainTextEdit* text_;  // 2088
};

class GeneralPage : public WizardPage {
    Q_OBJECT
public:
    explicit GeneralPage(WizardData& data);
    void activated() override;
    void storeOnNext() override;

    struct Row {
        const char* label;
        int id;
        int y;
        Text256 RegistrationRecord::*field;
    };
    static const std::array<Row, 8> kRows;

private:
    std::array<QLineEdit*, 8> edits_{};
};

class Question1Page : public WizardPage {
    Q_OBJECT
public:
    explicit Question1Page(WizardData& data);
    void created() override;
    void activated() override;
    void storeOnNext() override;

private:
    QLabel* heard_label_;       // 1006
    QLineEdit* heard_;          // 1008
    QLabel* purchased_label_;   // 1007
    QLineEdit* purchased_;      // 1004
    QLabel* used_label_;        // 1009
    std::array<QCheckBox*, 3> used_{};  // Home, Office, School
    QLabel* os_label_;          // 1011
    std::array<QCheckBox*, 3> os_{};    // Win 95/98, Win NT, Other
};

class OrderPage : public WizardPage {
    Q_OBJECT
public:
    explicit OrderPage(WizardData& data);
    void created() override;
    void activated() override;
    void storeOnNext() override;

private:
    QComboBox* methods_;  // 1005
    QLineEdit* name_;     // 2048
    QLineEdit* number_;   // 2050
    QLineEdit* expiry_;   // 2051
};

}  // namespace reg
