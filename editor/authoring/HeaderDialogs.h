#pragma once

#include <QString>
#include <QWidget>
#include <optional>
#include <span>

class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class RichTextSurface;

struct HeaderOption
{
    const char *control; // "Option1"
    const char *caption;
    const char *text; // what OK appends; nullptr: the content of Text1
};

enum class HeaderFocus { Ok, Text1, Option1 };

// One of the five dialogs that compose a header or statement and append it to
// the script. The window builds itself from its row.
struct HeaderDialogRow
{
    const char *form; // "Form2"
    const char *caption;
    const char *menuItem; // item of the "&Script" menu
    const char *button; // Quick Bar button
    const char *frame;
    const char *label; // nullptr: none
    bool labelBeside; // the label stands left of Text1, else above it
    std::span<const HeaderOption> options; // with options, OK appends the chosen one
    const char *prefix; // without options, OK appends prefix, Text1, suffix
    const char *suffix;
    HeaderFocus focus;
    bool centred; // else at a fixed place on the screen
    bool keepOpenAfterOk;
    bool cancelOnlyHides;
};

std::span<const HeaderDialogRow> headerDialogRows();

class HeaderDialog : public QWidget
{
    Q_OBJECT
public:
    HeaderDialog(QWidget &owner, RichTextSurface &script, const HeaderDialogRow &row);

    const HeaderDialogRow &row() const { return m_row; }
    QGroupBox *Frame1 = nullptr;
    QLineEdit *Text1 = nullptr;
    QPushButton *Command1 = nullptr; // OK
    QPushButton *Command2 = nullptr; // Cancel
    QRadioButton *option(const QString &control) const;

    // What OK appends now; nothing when no option is chosen.
    std::optional<QString> composed() const;

protected:
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void optionClicked(const HeaderOption &option);
    void ok();
    void cancel();

    RichTextSurface &m_script;
    const HeaderDialogRow &m_row;
};

// Shows the owner's one instance of a dialog, building it if it is not open
// (or only hidden), and brings it forward. OK appends to the script.
HeaderDialog *showHeaderDialog(QWidget &owner, RichTextSurface &script, const HeaderDialogRow &row);
// The open or hidden instance, or nullptr.
HeaderDialog *headerDialog(QWidget &owner, const char *formName);
