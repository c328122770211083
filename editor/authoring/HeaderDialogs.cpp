/*
 * Builds the five header and statement dialogs from the kRows table and appends what each one
 * composes to the end of the script surface. Each HeaderDialog lays out a frame holding an
 * optional label, the line edit Text1 and, for rows with options, one radio button per option. It
 * then picks its window position and its first focus from the row. OK asks composed() for the
 * text, either prefix, Text1 and suffix or the checked option's text, and hands it to appendAtEnd.
 * showHeaderDialog finds an existing instance by the row's form name among the owner's direct
 * children. closeEvent blanks that name, so a closing dialog is never found again. The dialog
 * keeps its row by reference and option lambdas keep option references, all pointing into the
 * static tables of this file.
 */
#include "editor/authoring/HeaderDialogs.h"

#include "editor/authoring/Snippets.h"
#include "editor/text/RichTextSurface.h"
#include "editor/ui/DesignedLayout.h"
#include "editor/ui/Twips.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include <vector>

namespace {

// Two fixed Perl headers and a custom entry; its nullptr text makes OK append Text1's content, and
// the layout puts Text1 beside its button.
constexpr HeaderOption kPerlOptions[] = {
    {"Option1", "Use Standard Unix Header (#!usr/local/bin/perl)", "#!usr/local/bin/perl/"},
    {"Option2", "Use Standard Windows NT Header (C:\\perl\\bin\\perl.exe) ", "#!C:\\perl\\bin\\perl.exe"},
    {"Option4", "Custom Header:", nullptr},
};

// Three fixed MIME lines plus a custom entry whose text comes from Text1.
constexpr HeaderOption kMimeOptions[] = {
    {"Option1", "Content-type: text/html", "Content-type: text/html"},
    {"Option2", "Content-type: image/gif", "Content-type: image/gif"},
    {"Option3", "Content-transfer-encoding: BINARY", "Content-transfer-encoding: BINARY"},
    {"Option4", "Custom:", nullptr},
};

// Fields follow HeaderDialogRow: form, caption, menu item, Quick Bar button, frame title, label,
// labelBeside, options, prefix, suffix, focus, centred, keepOpenAfterOk, cancelOnlyHides. For
// example, Form5 with "hello" typed appends print "hello"; and Form4 stays open after OK and only
// hides on Cancel.
const HeaderDialogRow kRows[] = {
    {"Form2", "Insert Perl Header", "ph1", "Command35", "Perl Header Properties", nullptr, false, kPerlOptions, nullptr,
     nullptr, HeaderFocus::Ok, true, false, false},
    {"Form3", "Insert HTML Header", "prop1", "Command36", "HTML Header", "Site Name:", true, {}, "< html><head><Title>",
     "</title></title></head>", HeaderFocus::Text1, true, false, true},
    {"Form4", "Comments", "comments1", "Command37", "Comment", "Please Insert the text below that you want as comments.",
     false, {}, "#", "", HeaderFocus::Text1, true, true, false},
    {"Form5", "Print Function", "print4", "Command38", "Print Function",
     "Please type the text that you would like in the print statement.", false, {}, "print \"", "\";",
     HeaderFocus::Text1, false, false, false},
    {"Form6", "MIME Header", "mime1", "Command39", "MIME Header", "Please Select the MIME Header you wish to use.", false,
     kMimeOptions, nullptr, nullptr, HeaderFocus::Option1, false, false, false},
};

// Designed sizes, in twips.
constexpr int kWidth = 6600;
// Vertical step between rows of the frame; a field is 285 high, which leaves 75 twips between
// rows.
constexpr int kRowHeight = 360;
constexpr int kFieldHeight = 285;
constexpr int kButtonWidth = 1215;
constexpr int kButtonHeight = 375;
// Where the two dialogs that are not centred open on the screen.
constexpr int kFixedLeft = 2400;
constexpr int kFixedTop = 2000;

// A disabled field shows the button face, an enabled one the window
// background, whatever the style would do with a disabled field.
void setFieldBackground(QLineEdit *field, bool enabled)
{
    // Base is set in all three colour groups, so the chosen colour holds whether the window is
    // active or inactive and whether the field is enabled or not.
    QPalette p = field->palette();
    const QColor c = QApplication::palette().color(enabled ? QPalette::Base : QPalette::Button);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(group, QPalette::Base, c);
    field->setPalette(p);
}

} // namespace

// The table has static storage, so the references HeaderDialog keeps to a row stay valid for the
// whole run.
std::span<const HeaderDialogRow> headerDialogRows()
{
    return kRows;
}

// A child window of owner with only a title bar and a close box; owner is also where headerDialog
// looks for the instance.
HeaderDialog::HeaderDialog(QWidget &owner, RichTextSurface &script, const HeaderDialogRow &row)
    : QWidget(&owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint),
      m_script(script), m_row(row)
{
    // The form name is the key that headerDialog searches for, which makes this the owner's single
    // instance of the row.
    setObjectName(QString::fromLatin1(row.form));
    // With this attribute close() destroys the dialog while hide() keeps it with its text and
    // choice, which is the difference cancelOnlyHides selects.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromLatin1(row.caption));
    setFont(dialogFont());
    announcePlainWindows();

    Frame1 = new QGroupBox(QString::fromLatin1(row.frame), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    // Text1 exists for every row, option rows included, because the custom option and the
    // non-option rows both read it.
    Text1 = new QLineEdit(Frame1);
    Text1->setObjectName(QStringLiteral("Text1"));

    // The frame's controls, at their places inside the frame (twips); they are
    // placed once the frame has its size.
    struct Place
    {
        QWidget *control;
        int left, top, width, height;
    };
    std::vector<Place> places;
    // Inner width of the frame: 6600 - 240 = 6360, leaving 120 twips each side since the frame
    // stands at x 120.
    const int inner = kWidth - 240;
    // The first row starts at 300 twips to clear the frame's title.
    int y = 300;
    if (row.label) {
        auto *label = new QLabel(QString::fromLatin1(row.label), Frame1);
        label->setObjectName(QStringLiteral("Label1"));
        // The field is announced by its label (where the label is about the field).
        if (row.options.empty())
            label->setBuddy(Text1);
        // Beside: the label takes 240..1440 and Text1 fills the rest, e.g. Form3 gives Text1 a
        // width of 6360 - 1680 = 4680.
        if (row.labelBeside) {
            places.push_back({label, 240, y, 1200, kFieldHeight});
            places.push_back({Text1, 1440, y, inner - 1440 - 240, kFieldHeight});
        } else {
            // Above: the label spans the inner width and wraps; Text1 is placed on the next row
            // below.
            places.push_back({label, 240, y, inner - 480, kFieldHeight});
            label->setWordWrap(true);
        }
        y += kRowHeight;
    }
    // A row with options places Text1 beside its custom option instead; a row with labelBeside set
    // and no label would leave Text1 unplaced.
    if (row.options.empty()) {
        if (!row.labelBeside) {
            places.push_back({Text1, 240, y, inner - 480, kFieldHeight});
            y += kRowHeight;
        }
    }
    // Each button takes its object name from the option, which option() later looks up.
    for (const HeaderOption &o : row.options) {
        auto *b = new QRadioButton(QString::fromLatin1(o.caption), Frame1);
        b->setObjectName(QString::fromLatin1(o.control));
        // Fixed options span the row; the custom one is 1800 wide and shares its row with Text1.
        if (o.text) {
            places.push_back({b, 240, y, inner - 480, kFieldHeight});
        } else {
            // The custom option carries Text1 beside it, and names it.
            places.push_back({b, 240, y, 1800, kFieldHeight});
            places.push_back({Text1, 2040, y, inner - 2040 - 240, kFieldHeight});
            // The custom caption without its colon, e.g. "Custom Header:" becomes "Custom Header".
            Text1->setAccessibleName(QString::fromLatin1(o.caption).remove(QLatin1Char(':')));
        }
        // o refers into a static option array, so the reference captured here outlives the dialog.
        connect(b, &QRadioButton::clicked, this, [this, &o] { optionClicked(o); });
        // The filter lets eventFilter see focus arriving at this button.
        b->installEventFilter(this);
        y += kRowHeight;
    }
    // The frame gets 120 twips below its last row; Form6: label to 660, four options to 2100, so
    // the frame is 2220 high.
    const int frameHeight = y + 120;
    Frame1->setGeometry(twips(120), twips(120), twips(inner), twips(frameHeight));
    for (const Place &p : places)
        placeInFrame(p.control, Frame1, p.left, p.top, p.width, p.height);

    // The buttons stand 120 twips below the frame; for Form6 that is 120 + 2220 + 120 = 2460.
    const int buttonsTop = 120 + frameHeight + 120;
    Command1 = new QPushButton(QStringLiteral("OK"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    // OK starts at 6600 - 2430 - 240 = 3930 and Cancel at 5265, so there are 120 twips between
    // them and at the right edge.
    Command1->setGeometry(twips(kWidth - 2 * kButtonWidth - 240), twips(buttonsTop), twips(kButtonWidth), twips(kButtonHeight));
    Command2 = new QPushButton(QStringLiteral("Cancel"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setGeometry(twips(kWidth - kButtonWidth - 120), twips(buttonsTop), twips(kButtonWidth), twips(kButtonHeight));
    connect(Command1, &QPushButton::clicked, this, &HeaderDialog::ok);
    connect(Command2, &QPushButton::clicked, this, &HeaderDialog::cancel);
    // Window height adds the button height and a 120 margin, e.g. 2460 + 375 + 120 = 2955 for
    // Form6.
    setFixedSize(twips(kWidth), twips(buttonsTop + kButtonHeight + 120));
    elideCaptionsToFit(this);

    // The MIME dialog's field is disabled as designed; the others start enabled.
    const bool mime = !row.options.empty() && row.focus == HeaderFocus::Option1;
    Text1->setEnabled(!mime);
    setFieldBackground(Text1, !mime);

    if (row.centred) {
        // Centred on the owner's screen, or on the primary screen when the owner has none.
        const QRect screen = (owner.screen() ? owner.screen() : QApplication::primaryScreen())->availableGeometry();
        move(screen.center() - QPoint(width() / 2, height() / 2));
    } else {
        move(twips(kFixedLeft), twips(kFixedTop));
    }

    // Focus is set before the window is shown; for Ok and Text1 it does nothing more.
    switch (row.focus) {
    case HeaderFocus::Ok:
        Command1->setFocus();
        break;
    case HeaderFocus::Text1:
        Text1->setFocus();
        break;
    case HeaderFocus::Option1: {
        // An option button that takes the focus is selected and runs its click.
        QRadioButton *first = option(QString::fromLatin1(row.options.front().control));
        first->setFocus();
        // Checking the first option gives composed() a choice at once, and optionClicked then
        // disables Text1 since Option1 carries its own text.
        first->setChecked(true);
        optionClicked(row.options.front());
        break;
    }
    }
}

// Searches every descendant of Frame1 by object name and returns nullptr when none matches.
QRadioButton *HeaderDialog::option(const QString &control) const
{
    return Frame1->findChild<QRadioButton *>(control);
}

// Text1 is editable only while the custom option (nullptr text) is chosen; picking a fixed option
// greys it out again.
void HeaderDialog::optionClicked(const HeaderOption &option)
{
    const bool custom = option.text == nullptr;
    Text1->setEnabled(custom);
    setFieldBackground(Text1, custom);
}

// All radio buttons share Frame1 as parent and are auto-exclusive, so at most one is checked and
// the loop's first match is the choice. Form2 returns nullopt until one is picked, because nothing
// there is checked at the start.
std::optional<QString> HeaderDialog::composed() const
{
    if (m_row.options.empty())
        return QString::fromLatin1(m_row.prefix) + Text1->text() + QString::fromLatin1(m_row.suffix);
    for (const HeaderOption &o : m_row.options) {
        // Each option of the row got a button with this name in the constructor, so the lookup
        // finds one.
        if (option(QString::fromLatin1(o.control))->isChecked())
            return o.text ? QString::fromLatin1(o.text) : Text1->text();
    }
    return std::nullopt;
}

// With nothing to compose nothing is appended, but the dialog still closes unless the row keeps it
// open.
void HeaderDialog::ok()
{
    if (const std::optional<QString> text = composed())
        appendAtEnd(m_script, *text);
    if (!m_row.keepOpenAfterOk)
        close();
}

// Hiding keeps the instance for the next showHeaderDialog; closing deletes it because of
// WA_DeleteOnClose.
void HeaderDialog::cancel()
{
    if (m_row.cancelOnlyHides)
        hide();
    else
        close();
}

// Clearing the name first means showHeaderDialog builds a new dialog even if it runs before this
// one is actually deleted.
void HeaderDialog::closeEvent(QCloseEvent *e)
{
    // Gone for the next opening at once, even before the deferred delete.
    setObjectName(QString());
    QWidget::closeEvent(e);
}

// An option button reached by the keyboard is chosen at once, as if clicked:
// tabbing through the dialog is enough to pick an option.
bool HeaderDialog::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::FocusIn) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(e)->reason();
        // Only keyboard focus counts; mouse clicks arrive through the clicked signal, and the
        // constructor's setFocus() uses another reason, so it does its own check and call.
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason) {
            // Matches the watched object against each option's button to learn which HeaderOption
            // gained focus.
            for (const HeaderOption &o : m_row.options) {
                QRadioButton *b = option(QString::fromLatin1(o.control));
                if (b == watched) {
                    b->setChecked(true);
                    optionClicked(o);
                }
            }
        }
    }
    // The event is passed on, never consumed, so the button still gets its focus.
    return QWidget::eventFilter(watched, e);
}

// Only direct children are searched; a closing dialog has lost its name, while a hidden one is
// still found.
HeaderDialog *headerDialog(QWidget &owner, const char *formName)
{
    return owner.findChild<HeaderDialog *>(QString::fromLatin1(formName), Qt::FindDirectChildrenOnly);
}

// When a hidden instance is reused, the script and row given here are not applied; the dialog
// keeps those it was built with.
HeaderDialog *showHeaderDialog(QWidget &owner, RichTextSurface &script, const HeaderDialogRow &row)
{
    HeaderDialog *dlg = headerDialog(owner, row.form);
    if (!dlg)
        dlg = new HeaderDialog(owner, script, row);
    // show, raise and activateWindow bring a hidden or buried instance to the front with the
    // focus.
    dlg->show();
    dlg->raise();
    dlg->activateWindow();
    return dlg;
}
