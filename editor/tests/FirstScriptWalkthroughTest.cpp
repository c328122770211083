// The manual's walkthrough "A first script in five minutes", followed the way
// a user follows it: the same menu items, buttons and dialogs, keys typed
// into whatever has the focus, Save As through the file dialog, and the
// saved file run by perl.
#include "editor/authoring/HeaderDialogs.h"
#include "editor/text/RichTextBox.h"
#include "editor/text/RtfReader.h"
#include "editor/windows/AppIdentity.h"
#include "editor/windows/MainWindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The walkthrough's text in the shipped manual.
QString walkthrough()
{
    QFile f(QStringLiteral(SCRIVEL3_SOURCE_DOCS "/scrivel3.doc"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QTextDocument doc;
    EXPECT_TRUE(readRtf(f.readAll(), doc));
    const QString text = doc.toPlainText();
    const qsizetype from = text.indexOf(QStringLiteral("A first script in five minutes"));
    const qsizetype to = text.indexOf(QStringLiteral("Working habits"), from);
    EXPECT_GE(from, 0);
    EXPECT_GT(to, from);
    return text.mid(from, to - from);
}

// Keys go where the focus is, as they do for a user.
void type(const QString &text)
{
    QWidget *focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClicks(focus, text);
}

void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, key, modifiers);
}

// A click activates the window first, as the window system does.
void click(QWidget *w)
{
    ASSERT_NE(w, nullptr);
    QWidget *window = w->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }));
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(4, w->height() / 2));
}

// Answers the next file dialog by typing `path` into its name field and
// pressing Enter, as soon as it shows.
void answerFileDialogWith(const QString &path)
{
    auto *poll = new QTimer;
    const QDeadlineTimer deadline(10000);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, path, deadline] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        // Once it is up and active: not while it is still being shown.
        if (!dialog || !dialog->isVisible() || QApplication::activeWindow() != dialog) {
            if (deadline.hasExpired()) {
                ADD_FAILURE() << "no file dialog came up";
                if (dialog)
                    dialog->reject();
                poll->deleteLater();
            }
            return;
        }
        poll->deleteLater();
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!name) {
            ADD_FAILURE() << "the file dialog has no name field";
            dialog->reject();
            return;
        }
        name->clear();
        QTest::keyClicks(name, path);
        auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QPushButton *save = buttons ? buttons->button(QDialogButtonBox::Save) : nullptr;
        if (!save) {
            ADD_FAILURE() << "the file dialog has no Save button";
            dialog->reject();
            return;
        }
        QTest::mouseClick(save, Qt::LeftButton);
        if (dialog->isVisible()) {
            ADD_FAILURE() << "the file dialog did not take the name " << path.toStdString() << " shown "
                          << name->text().toStdString();
            dialog->reject();
        }
    });
    poll->start(20);
}

TEST(FirstScriptWalkthrough, GivesAScriptThatRunsUnderPerl)
{
    setEditorIdentity(*qobject_cast<QApplication *>(QCoreApplication::instance()));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("hello.cgi"));

    // What the steps below click and type is what the manual tells.
    const QString manual = walkthrough();
    for (const char *said : {"Insert Perl Header", "Custom Header:", "#!/usr/bin/perl", "Ctrl+End", "Enter",
                             "Insert Print Function", "Content-type: text/html\\n\\n", "button print",
                             "Perl Functions (Basic)", "a blank followed by \"<h1>Hello</h1>\\n\";", "Save As...",
                             "hello.cgi", "perl hello.cgi"})
        EXPECT_TRUE(manual.contains(QLatin1String(said))) << said;

    MainWindow form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    RichTextBox *area = form.RichTextBox1;
    auto clickEditingAreaAndGoToEnd = [&] {
        click(area->viewport());
        ASSERT_EQ(QApplication::focusWidget(), area);
        press(Qt::Key_End, Qt::ControlModifier);
    };

    // 2. Script, Insert Perl Header: Custom Header:, the path of perl, OK.
    form.menuItem(QStringLiteral("ph1"))->trigger();
    HeaderDialog *perlHeader = headerDialog(form, "Form2");
    ASSERT_NE(perlHeader, nullptr);
    click(perlHeader->option(QStringLiteral("Option4")));
    click(perlHeader->Text1);
    type(QStringLiteral("#!/usr/bin/perl"));
    click(perlHeader->Command1);
    EXPECT_EQ(headerDialog(form, "Form2"), nullptr); // OK closed it

    // 3. A new line at the end.
    clickEditingAreaAndGoToEnd();
    press(Qt::Key_Return);

    // 4. Script, Insert Print Function, the Content-type line, OK.
    form.menuItem(QStringLiteral("print4"))->trigger();
    HeaderDialog *print = headerDialog(form, "Form5");
    ASSERT_NE(print, nullptr);
    click(print->Text1);
    type(QStringLiteral("Content-type: text/html\\n\\n"));
    click(print->Command1);

    // 5. Another new line at the end.
    clickEditingAreaAndGoToEnd();
    press(Qt::Key_Return);

    // 6. The print button; the focus stays on it, so back into the editing
    // area before typing the rest of the line.
    auto *printButton = form.findChild<QAbstractButton *>(QStringLiteral("Command24"));
    ASSERT_NE(printButton, nullptr);
    ASSERT_EQ(printButton->text(), QStringLiteral("print"));
    click(printButton);
    EXPECT_EQ(QApplication::focusWidget(), printButton);
    clickEditingAreaAndGoToEnd();
    type(QStringLiteral(" \"<h1>Hello</h1>\\n\";"));

    EXPECT_EQ(area->text().toStdString(), "#!/usr/bin/perl\r\n"
                                          "print \"Content-type: text/html\\n\\n\";\r\n"
                                          "print \"<h1>Hello</h1>\\n\";");

    // 7. File, Save As..., hello.cgi.
    answerFileDialogWith(file);
    form.menuItem(QStringLiteral("saveas1"))->trigger();
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_TRUE(form.windowTitle().contains(QStringLiteral("HELLO.CGI"))) << form.windowTitle().toStdString();

    // 8. perl hello.cgi.
    QProcess check;
    check.start(QStringLiteral("perl"), {QStringLiteral("-c"), file});
    ASSERT_TRUE(check.waitForFinished(30000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardError().toStdString();
    QProcess perl;
    perl.setWorkingDirectory(dir.path());
    perl.start(QStringLiteral("perl"), {QStringLiteral("hello.cgi")});
    ASSERT_TRUE(perl.waitForFinished(30000));
    EXPECT_EQ(perl.exitCode(), 0) << perl.readAllStandardError().toStdString();
    EXPECT_EQ(perl.readAllStandardOutput(), QByteArray("Content-type: text/html\n\n<h1>Hello</h1>\n"));
}

} // namespace
