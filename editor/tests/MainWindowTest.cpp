// The main window: document state, the edit commands and the menu shortcuts
// typed on the keyboard while the editing surface has the focus.
#include "editor/text/RichTextBox.h"
#include "editor/windows/AppIdentity.h"
#include "editor/windows/MainWindow.h"
#include "editor/windows/SplashWindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// endProgram is replaced by a counter, so the exit commands are counted instead of ending
// anything. The clipboard is cleared so that each test starts without clipboard text.
class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        form.endProgram = [this] { ++ended; };
        QApplication::clipboard()->clear();
    }
    RichTextBox &rtb() { return *form.RichTextBox1; }
    // form.run runs a command by its control name, either a menu item or a tool-strip button.
    void run(const char *control) { form.run(QString::fromLatin1(control)); }

    MainWindow form;
    int ended = 0;
};

TEST_F(MainWindowTest, TitleAndCurrentFileNameFollowNewAndClose)
{
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Norvane Scrivel 3.5 - Untitled.pl"));
    EXPECT_TRUE(form.isUntitled());
    EXPECT_TRUE(form.CurrentFileName.isEmpty());

    // As after opening a file: titled, with a name.
    form.CurrentFileName = QStringLiteral("/tmp/a.pl");
    // The title is set directly to what opening a file would show.
    form.setWindowTitle(titles::open35 + QStringLiteral("/TMP/A.PL"));
    rtb().setText(QStringLiteral("print 1;"));
    EXPECT_FALSE(form.isUntitled());

    // The tool-strip New empties the text, keeps title and name.
    run("Command1");
    EXPECT_EQ(rtb().text(), QString());
    EXPECT_EQ(form.windowTitle(), titles::open35 + QStringLiteral("/TMP/A.PL"));
    EXPECT_FALSE(form.isUntitled());

    // Menu New keeps the text, changes only the title.
    rtb().setText(QStringLiteral("keep me"));
    // After menu New, isUntitled is true while CurrentFileName still holds the old path, so the
    // two track different state.
    run("new1");
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Norvane Scrivel 3.0: Untitled.pl"));
    EXPECT_EQ(rtb().text(), QStringLiteral("keep me"));
    EXPECT_TRUE(form.isUntitled());
    EXPECT_EQ(form.CurrentFileName, QStringLiteral("/tmp/a.pl"));

    // Close empties the text and the title says untitled; the name stays.
    run("close1");
    EXPECT_EQ(rtb().text(), QString());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Norvane Scrivel 3.5: Untitled.pl"));
    EXPECT_TRUE(form.isUntitled());
    EXPECT_EQ(form.CurrentFileName, QStringLiteral("/tmp/a.pl"));
}

TEST_F(MainWindowTest, DeleteRemovesOneCharacterOrAWholeLineEnd)
{
    // start and length set the selection before del1 runs. after is written with LF line ends and
    // turned into CR LF before the compare.
    struct Case
    {
        const char *text;
        int start;
        int length;
        const char *after;
    };
    const Case cases[] = {
        {"ab\r\ncd", 2, 0, "abcd"}, // caret before CR LF: the lines join in one step
        {"abcd", 1, 0, "acd"},
        {"abcd", 1, 2, "ad"}, // a selection goes whole
        {"ab\r\ncd", 1, 2, "a\ncd"}, // a selection ending inside CR LF goes as selected
        {"abcd", 4, 0, "abcd"}, // at the very end: nothing
        {"", 0, 0, ""},
    };
    for (const Case &c : cases) {
        rtb().setText(QString::fromLatin1(c.text));
        rtb().setSelStart(c.start);
        rtb().setSelLength(c.length);
        run("del1");
        // text() reports line ends as CR LF, so the expected text goes through toCrLf too.
        EXPECT_EQ(rtb().text(), RichTextBox::toCrLf(QString::fromLatin1(c.after))) << c.text << " @" << c.start;
    }
}

TEST_F(MainWindowTest, CutCopyPasteUseTheClipboardAsPlainText)
{
    QClipboard *cb = QApplication::clipboard();
    rtb().setText(QStringLiteral("one\r\ntwo"));
    // In "one\r\ntwo", positions 2 to 6 cover "e", CR, LF and "t". CR LF counts as two positions
    // here, but the clipboard receives "e\nt" with a bare LF.
    rtb().setSelStart(2);
    rtb().setSelLength(4);
    run("copy1");
    EXPECT_EQ(cb->text(), QStringLiteral("e\nt"));
    EXPECT_EQ(rtb().text(), QStringLiteral("one\r\ntwo"));

    // Cut removes the same four positions, leaving "on" + "wo", and the clipboard keeps what it
    // had.
    run("Command4"); // tool-strip Cut
    EXPECT_EQ(rtb().text(), QStringLiteral("onwo"));
    EXPECT_EQ(cb->text(), QStringLiteral("e\nt"));

    rtb().setSelStart(0);
    // The paste puts "e\r\nt" at position 0 and leaves the caret at 4, right after the pasted
    // text.
    run("Command6"); // tool-strip Paste at the caret
    EXPECT_EQ(rtb().text(), QStringLiteral("e\r\ntonwo"));
    EXPECT_EQ(rtb().selStart(), 4);

    // Cut with nothing selected: an empty text on the clipboard, script unchanged.
    run("cut1");
    EXPECT_EQ(cb->text(), QString());
    EXPECT_EQ(rtb().text(), QStringLiteral("e\r\ntonwo"));

    // Paste with no text on the clipboard removes the selection.
    cb->clear();
    rtb().setSelStart(0);
    rtb().setSelLength(3);
    run("paste1");
    EXPECT_EQ(rtb().text(), QStringLiteral("tonwo"));
}

// Exit hides the window and calls endProgram once, even with unsaved text. The tool-strip
// Command44 calls it again.
TEST_F(MainWindowTest, ExitEndsTheProgramWithoutAsking)
{
    form.show();
    rtb().setText(QStringLiteral("unsaved"));
    run("exit1");
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(form.isVisible());
    run("Command44");
    EXPECT_EQ(ended, 2);
}

// Keys as a user types them, with the focus in the editing surface.
class MainWindowKeyboard : public MainWindowTest
{
protected:
    // Shortcuts only reach the window when it is active and the editing surface has the focus, so
    // SetUp waits for both.
    void SetUp() override
    {
        MainWindowTest::SetUp();
        form.show();
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        rtb().setFocus();
    }
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(&rtb(), k, m); }
};

// Ctrl+L, Ctrl+M, Ctrl+Shift+F2 and Ctrl+O each insert text, together giving "<h2><p>subchomp".
// The unchanged title shows that Ctrl+O opened no file.
TEST_F(MainWindowKeyboard, MenuShortcutsWinOverTheTextControl)
{
    key(Qt::Key_L, Qt::ControlModifier);
    key(Qt::Key_M, Qt::ControlModifier);
    key(Qt::Key_F2, Qt::ControlModifier | Qt::ShiftModifier);
    key(Qt::Key_O, Qt::ControlModifier); // a snippet, not Open
    EXPECT_EQ(rtb().text(), QStringLiteral("<h2><p>subchomp"));
    EXPECT_EQ(form.windowTitle(), titles::start);

    // Select with the keyboard, cut: exactly that text on the clipboard.
    key(Qt::Key_Home, Qt::ShiftModifier);
    key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("<h2><p>subchomp"));
    EXPECT_EQ(rtb().text(), QString());
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(rtb().text(), QStringLiteral("<h2><p>subchomp"));

    // Ctrl+A is a snippet here, not select-all; Ctrl+I and Ctrl+B likewise.
    rtb().setText(QStringLiteral("x"));
    // The caret goes after "x" so the snippets are appended. A selection length of 0 afterwards
    // shows that Ctrl+A selected nothing.
    rtb().setSelStart(1);
    key(Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(rtb().text(), QStringLiteral("xsortjoin"));
    EXPECT_EQ(rtb().selLength(), 0);
    key(Qt::Key_I, Qt::ControlModifier);
    EXPECT_EQ(rtb().text(), QStringLiteral("xsortjoin<body bgcolor=\"> + Enter + Enter"));
}

TEST_F(MainWindowKeyboard, DelKeyRunsTheDeleteCommand)
{
    // The Delete key reaches the del1 command, with the same line join before CR LF and the same
    // no-op at the very end as the direct command.
    rtb().setText(QStringLiteral("ab\r\ncd"));
    rtb().setSelStart(2);
    key(Qt::Key_Delete);
    EXPECT_EQ(rtb().text(), QStringLiteral("abcd"));
    rtb().setSelStart(4);
    key(Qt::Key_Delete);
    EXPECT_EQ(rtb().text(), QStringLiteral("abcd"));
    // Ordinary typing still goes to the surface.
    key(Qt::Key_Z);
    EXPECT_EQ(rtb().text(), QStringLiteral("abcdz"));
}

TEST_F(MainWindowTest, WindowHoldsItsDesignedControls)
{
    const char *toolStrip[] = {"Command1", "Command2", "Command3", "Command10", "Command45", "Command4", "Command5",
                               "Command6", "Command7", "Command48", "Command49", "Command47", "Command46"};
    // Each button must lie strictly to the right of the one before it, which checks the order of
    // the tool strip.
    int lastLeft = -1;
    for (const char *name : toolStrip) {
        QAbstractButton *b = form.button(QString::fromLatin1(name));
        ASSERT_NE(b, nullptr) << name;
        EXPECT_EQ(b->parentWidget(), form.Toolbar1) << name;
        EXPECT_GT(b->x(), lastLeft) << name;
        EXPECT_FALSE(b->icon().isNull()) << name;
        lastLeft = b->x();
    }
    EXPECT_EQ(form.button(QStringLiteral("Command46"))->x(), 6720 / 15);
    EXPECT_EQ(form.button(QStringLiteral("Command2"))->toolTip(), QStringLiteral("Open CGI or Perl Script"));
    EXPECT_EQ(form.RichTextBox1->geometry(), QRect(0, 32, 833, 657));
    EXPECT_EQ(form.Frame1->title(), QStringLiteral("Perl Keywords"));
    EXPECT_EQ(form.Frame2->title(), QStringLiteral("Quick Bar"));
    EXPECT_EQ(form.Frame3->title(), QStringLiteral("Program Environment"));
    EXPECT_EQ(form.Frame1->geometry().topLeft(), QPoint(840, 24));
    EXPECT_EQ(form.Frame2->y(), 344);
    EXPECT_EQ(form.Frame3->y(), 488);
    EXPECT_EQ(form.button(QStringLiteral("Command44"))->toolTip(), QStringLiteral("Click here to exit Scrivel 3.0"));
    EXPECT_EQ(form.button(QStringLiteral("Command8"))->text(), QStringLiteral("Refresh Syntax Higlighting"));
    EXPECT_EQ(form.button(QStringLiteral("Command8"))->size(), QSize(153, 17));
    EXPECT_EQ(form.button(QStringLiteral("Command39"))->parentWidget(), form.Frame2);
    EXPECT_TRUE(form.StatusBar1->findChild<QLabel *>()->text().startsWith(QStringLiteral("Norvane Scrivel 3.5")));

    // The menu bar titles, in order, including their mnemonics.
    QStringList bar;
    for (QAction *a : form.menuBar()->actions())
        bar << a->text();
    EXPECT_EQ(bar, (QStringList{"&File", "&Edit", "&View", "&Perl", "&HTML", "&Tools", "&Script", "&Help"}));
    QStringList file;
    for (QAction *a : form.menu(QStringLiteral("file1"))->actions())
        file << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(file, (QStringList{"&New", "&Open...", "-", "Open Wizard...", "-", "&Save", "&Save As...", "-", "&Close", "-",
                                 "&Print", "Printer P&review...", "-", "&Exit"}));
    EXPECT_TRUE(form.menuItem(QStringLiteral("new1"))->shortcut().isEmpty());
    EXPECT_EQ(form.menuItem(QStringLiteral("del1"))->shortcut(), QKeySequence(Qt::Key_Delete));
    EXPECT_EQ(form.menuItem(QStringLiteral("find1"))->shortcut(), QKeySequence(Qt::Key_F5));
    EXPECT_EQ(form.menuItem(QStringLiteral("homepage1"))->text(), QStringLiteral("&Norvane Incorporated Homepage"));
}

TEST(Splash, ShowsIdentityForOneSecondThenTheMainWindow)
{
    // Called before the splash window is built, whose labels are checked below.
    setEditorIdentity(*qApp);
    int shown = 0;
    // The QPointer becomes null once the splash deletes itself. The wait allows five seconds for
    // the one-second Timer1 to fire, and the callback must then have run exactly once.
    QPointer<SplashWindow> splash = new SplashWindow([&shown] { ++shown; });
    splash->show();
    EXPECT_EQ(splash->lblVersion->text(), QStringLiteral("Version 3.5.0"));
    EXPECT_EQ(splash->lblProductName->text(), QStringLiteral("Scrivel 3.5"));
    EXPECT_EQ(splash->lblPlatform->text(), QStringLiteral("Windows 98"));
    EXPECT_EQ(splash->Timer1->interval(), 1000);
    EXPECT_TRUE(splash->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(shown, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return splash.isNull(); }, 5000));
    EXPECT_EQ(shown, 1);
}

} // namespace
