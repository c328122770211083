// The five header and statement dialogs: how they open, what OK appends, the
// option buttons and the field they enable, Cancel, OK and the close box.
#include "editor/authoring/HeaderDialogs.h"
#include "editor/text/RichTextBox.h"
#include "editor/ui/Twips.h"
#include "editor/windows/MainWindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Looks the row up by its form name and throws when there is none, so a misspelt name stops the
// test instead of yielding a reference to nothing.
const HeaderDialogRow &rowOf(const char *form)
{
    for (const HeaderDialogRow &r : headerDialogRows())
        if (QByteArray(r.form) == form)
            return r;
    throw std::logic_error("no such dialog");
}

class HeaderDialogsTest : public ::testing::Test
{
protected:
    // Opens a dialog the way the menu does, by running the row's menu item on the main window,
    // then returns what headerDialog finds under that form name, which is null if nothing opened.
    HeaderDialog *open(const char *formName)
    {
        form.run(QString::fromLatin1(rowOf(formName).menuItem));
        return headerDialog(form, formName);
    }
    // Lets deferred deletes of closed dialogs happen.
    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    RichTextBox &rtb() { return *form.RichTextBox1; }

    // The fixture is built anew for each test, so each test starts with a fresh main window and no
    // dialogs left over from the one before.
    MainWindow form;
};

// One OK click: the dialog, an option to choose first, text to type if the field is enabled, what
// must be appended to the script, and whether the dialog is still visible afterwards.
struct ComposeCase
{
    const char *form;
    const char *option; // clicked before OK; nullptr: none
    const char *typed;
    const char *appended; // nullptr: nothing
    bool staysOpen;
};

TEST_F(HeaderDialogsTest, OkAppendsTheComposedTextAtTheVeryEnd)
{
    // For example, Form5 with "hello" turns "abc\r\ndef" into "abc\r\ndefprint \"hello\";". In the
    // Form2 row with no option, the field is enabled and gets "typed", yet nothing is appended.
    // Form4 is the only dialog that stays open.
    const ComposeCase cases[] = {
        {"Form2", "Option1", "ignored", "#!usr/local/bin/perl/", false},
        {"Form2", "Option2", "", "#!C:\\perl\\bin\\perl.exe", false},
        {"Form2", "Option4", "#!/usr/bin/perl -w", "#!/usr/bin/perl -w", false},
        {"Form2", nullptr, "typed", nullptr, false},
        {"Form3", nullptr, "My Site", "< html><head><Title>My Site</title></title></head>", false},
        {"Form3", nullptr, "", "< html><head><Title></title></title></head>", false},
        {"Form4", nullptr, "note", "#note", true},
        {"Form5", nullptr, "hello", "print \"hello\";", false},
        {"Form5", nullptr, "", "print \"\";", false},
        {"Form6", nullptr, "", "Content-type: text/html", false},
        {"Form6", "Option2", "", "Content-type: image/gif", false},
        {"Form6", "Option3", "", "Content-transfer-encoding: BINARY", false},
        {"Form6", "Option4", "Content-type: text/plain", "Content-type: text/plain", false},
    };
    for (const ComposeCase &c : cases) {
        // The script has a line end and the caret sits inside it, so text inserted at the caret
        // would differ from text appended at the end.
        const QString script = QStringLiteral("abc\r\ndef");
        rtb().setText(script);
        rtb().setSelStart(1); // the caret does not matter
        HeaderDialog *dlg = open(c.form);
        ASSERT_NE(dlg, nullptr) << c.form;
        // The QPointer goes null if OK destroys the dialog, so the checks after the click never
        // touch a deleted widget.
        QPointer<HeaderDialog> alive(dlg);
        if (c.option && QByteArray(c.option) != "Option4") {
            // Text typed while custom was chosen is ignored once another is.
            if (QRadioButton *custom = dlg->option(QStringLiteral("Option4"))) {
                custom->click();
                dlg->Text1->setText(QString::fromLatin1(c.typed));
            }
        }
        if (c.option)
            dlg->option(QString::fromLatin1(c.option))->click();
        // A disabled field is left alone, as a user could not type into it, so a fixed option's
        // text comes from the row alone.
        if (dlg->Text1->isEnabled())
            dlg->Text1->setText(QString::fromLatin1(c.typed));
        dlg->Command1->click();
        // Without this, a dialog that OK closed would still be waiting for deletion, and alive
        // would not yet be null.
        settle();
        const QString want = script + (c.appended ? QString::fromLatin1(c.appended) : QString());
        EXPECT_EQ(rtb().text(), want) << c.form << " " << (c.option ? c.option : "-");
        EXPECT_EQ(!alive.isNull() && alive->isVisible(), c.staysOpen) << c.form;
        // Any dialog still open is closed and deleted before the next case, so the next open
        // builds a fresh one.
        if (alive)
            alive->close();
        settle();
    }
}

// The comment dialog neither closes nor clears its field on OK. A second OK appends again after
// whatever the user added in between: "#note" + " typed " + "#note".
TEST_F(HeaderDialogsTest, CommentsStayOpenAndAppendAgain)
{
    HeaderDialog *dlg = open("Form4");
    dlg->Text1->setText(QStringLiteral("note"));
    dlg->Command1->click();
    rtb().setText(rtb().text() + QStringLiteral(" typed "));
    dlg->Command1->click();
    EXPECT_EQ(rtb().text(), QStringLiteral("#note typed #note"));
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->Text1->text(), QStringLiteral("note"));
}

// For every row, the menu item opens the dialog and the row's button then only raises the same
// instance. The caption, frame title, label and option texts must match the row, and the size must
// be fixed.
TEST_F(HeaderDialogsTest, EachDialogIsBuiltFromItsRowAndOpensOnce)
{
    for (const HeaderDialogRow &row : headerDialogRows()) {
        HeaderDialog *fromMenu = open(row.form);
        ASSERT_NE(fromMenu, nullptr) << row.form;
        form.button(QString::fromLatin1(row.button))->click();
        EXPECT_EQ(headerDialog(form, row.form), fromMenu) << "a second request only brings it forward";
        EXPECT_EQ(form.findChildren<HeaderDialog *>().size(), 1);
        EXPECT_EQ(fromMenu->windowTitle(), QString::fromLatin1(row.caption));
        EXPECT_EQ(fromMenu->Frame1->title(), QString::fromLatin1(row.frame));
        EXPECT_FALSE(fromMenu->isModal());
        EXPECT_EQ(fromMenu->minimumSize(), fromMenu->maximumSize()) << "fixed size";
        EXPECT_FALSE(fromMenu->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        EXPECT_EQ(fromMenu->Command1->text(), QStringLiteral("OK"));
        EXPECT_EQ(fromMenu->Command2->text(), QStringLiteral("Cancel"));
        if (row.label) {
            auto *label = fromMenu->Frame1->findChild<QLabel *>();
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text(), QString::fromLatin1(row.label));
        }
        for (const HeaderOption &o : row.options) {
            QRadioButton *b = fromMenu->option(QString::fromLatin1(o.control));
            ASSERT_NE(b, nullptr) << o.control;
            EXPECT_EQ(b->text(), QString::fromLatin1(o.caption));
        }
        // Every widget inside the window.
        for (QWidget *w : fromMenu->findChildren<QWidget *>())
            EXPECT_TRUE(fromMenu->rect().contains(w->mapTo(fromMenu, w->rect().bottomRight()))) << row.form;
        // After a close and a deferred delete, the dialog is gone, so the next request must build
        // it again.
        fromMenu->close();
        settle();
        EXPECT_EQ(headerDialog(form, row.form), nullptr);
    }
}

// The first three dialogs must be centred on the available area of the primary screen, within 4
// pixels; Form5 and Form6 must sit at 2400 by 2000 twips.
TEST_F(HeaderDialogsTest, FocusAndPlacementWhenShown)
{
    const QRect screen = QApplication::primaryScreen()->availableGeometry();
    struct Want
    {
        const char *form;
        const char *focus;
        bool centred;
    };
    for (const Want &w : {Want{"Form2", "Command1", true}, Want{"Form3", "Text1", true}, Want{"Form4", "Text1", true},
                          Want{"Form5", "Text1", false}, Want{"Form6", "Option1", false}}) {
        HeaderDialog *dlg = open(w.form);
        ASSERT_NE(dlg->focusWidget(), nullptr) << w.form;
        EXPECT_EQ(dlg->focusWidget()->objectName(), QString::fromLatin1(w.focus)) << w.form;
        // The frame geometry includes the title bar, so it is the whole window that is centred,
        // not just its client area.
        const QPoint centre = dlg->frameGeometry().center();
        if (w.centred)
            EXPECT_LE((centre - screen.center()).manhattanLength(), 4) << w.form;
        else
            EXPECT_EQ(dlg->pos(), QPoint(twips(2400), twips(2000))) << w.form;
        dlg->close();
        settle();
    }
}

TEST_F(HeaderDialogsTest, OptionsEnableTheFieldWithTheDesignedBackground)
{
    const QColor face = QApplication::palette().color(QPalette::Button);
    const QColor window = QApplication::palette().color(QPalette::Base);
    // If the two palette colours were equal, the background check below could not tell an enabled
    // field from a disabled one.
    ASSERT_NE(face, window);
    const auto background = [](QLineEdit *e) { return e->palette().color(QPalette::Disabled, QPalette::Base); };

    HeaderDialog *perl = open("Form2");
    EXPECT_TRUE(perl->Text1->isEnabled()) << "opens with no option and the field enabled";
    for (const HeaderOption &o : perl->row().options)
        EXPECT_FALSE(perl->option(QString::fromLatin1(o.control))->isChecked());
    for (HeaderDialog *dlg : {perl, open("Form6")}) {
        for (const HeaderOption &o : dlg->row().options) {
            dlg->Text1->setText(QStringLiteral("kept"));
            dlg->option(QString::fromLatin1(o.control))->click();
            // The custom option is the one whose row entry has no text of its own.
            const bool custom = o.text == nullptr;
            EXPECT_EQ(dlg->Text1->isEnabled(), custom) << o.control;
            EXPECT_EQ(background(dlg->Text1), custom ? window : face) << o.control;
            // Switching options only enables or disables the field; its text is never touched.
            EXPECT_EQ(dlg->Text1->text(), QStringLiteral("kept")) << "never cleared";
        }
    }
}

TEST_F(HeaderDialogsTest, AnOptionReachedByTheKeyboardIsChosenAsByAClick)
{
    struct Case
    {
        Qt::Key key; // pressed from OK until an option has the focus
        const char *option;
        bool fieldEnabled;
    };
    // Tab from OK must reach Option1 and Backtab must reach Option4, and reaching an option must
    // check it exactly as a click would.
    for (const Case &c : {Case{Qt::Key_Tab, "Option1", false}, Case{Qt::Key_Backtab, "Option4", true}}) {
        HeaderDialog *dlg = open("Form2");
        QApplication::setActiveWindow(dlg);
        ASSERT_TRUE(QTest::qWaitForWindowActive(dlg));
        ASSERT_EQ(QApplication::focusWidget(), dlg->Command1);
        // At most ten presses, so a focus chain that never lands on a radio button fails the test
        // instead of looping forever.
        for (int i = 0; i < 10 && !qobject_cast<QRadioButton *>(QApplication::focusWidget()); ++i)
            QTest::keyClick(QApplication::focusWidget(), c.key);
        QRadioButton *reached = qobject_cast<QRadioButton *>(QApplication::focusWidget());
        ASSERT_NE(reached, nullptr) << c.option;
        EXPECT_EQ(reached->objectName(), QString::fromLatin1(c.option));
        EXPECT_TRUE(reached->isChecked()) << c.option;
        EXPECT_EQ(dlg->Text1->isEnabled(), c.fieldEnabled) << c.option;
        dlg->Text1->setText(QStringLiteral("#!/usr/bin/perl"));
        // composed() uses the field only when custom is chosen; otherwise the option's fixed text
        // wins over what was typed.
        EXPECT_EQ(dlg->composed(), c.fieldEnabled ? QStringLiteral("#!/usr/bin/perl")
                                                  : QStringLiteral("#!usr/local/bin/perl/"));
        dlg->close();
        settle();
    }
}

// Unlike the perl dialog, which opens with no option chosen, the MIME dialog opens on its first
// option with the field disabled and drawn in the button face colour.
TEST_F(HeaderDialogsTest, MimeDialogOpensWithTheFirstOptionChosen)
{
    HeaderDialog *dlg = open("Form6");
    EXPECT_TRUE(dlg->option(QStringLiteral("Option1"))->isChecked());
    EXPECT_FALSE(dlg->Text1->isEnabled());
    EXPECT_EQ(dlg->Text1->palette().color(QPalette::Disabled, QPalette::Base), QApplication::palette().color(QPalette::Button));
}

TEST_F(HeaderDialogsTest, CancelDiscardsExceptTheHtmlHeaderWhichIsOnlyHidden)
{
    for (const HeaderDialogRow &row : headerDialogRows()) {
        rtb().setText(QStringLiteral("abc"));
        HeaderDialog *dlg = open(row.form);
        // The field is enabled by force so that "site" can be set even in dialogs whose option
        // disables it.
        dlg->Text1->setEnabled(true);
        dlg->Text1->setText(QStringLiteral("site"));
        dlg->Command2->click();
        settle();
        EXPECT_EQ(rtb().text(), QStringLiteral("abc")) << row.form;
        HeaderDialog *again = open(row.form);
        // Only the row marked cancelOnlyHides keeps its text, because its dialog was merely
        // hidden; every other dialog is built anew and comes up empty.
        EXPECT_EQ(again->Text1->text(), row.cancelOnlyHides ? QStringLiteral("site") : QString()) << row.form;
        again->close();
        settle();
    }
}

TEST_F(HeaderDialogsTest, HtmlHeaderCloseBoxAndOkDiscardTheSiteName)
{
    HeaderDialog *dlg = open("Form3");
    dlg->Text1->setText(QStringLiteral("site"));
    dlg->close(); // the close box
    settle();
    EXPECT_EQ(rtb().text(), QString());
    EXPECT_EQ(open("Form3")->Text1->text(), QString());

    dlg = open("Form3");
    dlg->Text1->setText(QStringLiteral("site"));
    dlg->Command2->click();
    // No settle is needed, because Cancel only hid the HTML header dialog; the same instance comes
    // back with "site" still in it.
    dlg = open("Form3");
    EXPECT_EQ(dlg->Text1->text(), QStringLiteral("site"));
    dlg->Command1->click();
    settle();
    EXPECT_EQ(open("Form3")->Text1->text(), QString());
}

// The dialog is not modal, so the script can change while it is open, and OK appends to the script
// as it is at the click.
TEST_F(HeaderDialogsTest, MainWindowStaysUsableWhileADialogIsOpen)
{
    HeaderDialog *dlg = open("Form5");
    dlg->Text1->setText(QStringLiteral("x"));
    rtb().setText(QStringLiteral("edited meanwhile"));
    dlg->Command1->click();
    EXPECT_EQ(rtb().text(), QStringLiteral("edited meanwhileprint \"x\";"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
