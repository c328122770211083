// Check Syntax: real perl -c on the text in the editor, its messages as rows
// with their lines, warnings told from errors, and the jump to a line.
#include "editor/text/RichTextBox.h"
#include "editor/tools/ScriptRunner.h"
#include "editor/windows/AppIdentity.h"
#include "editor/windows/MainWindow.h"
#include "editor/windows/ScriptRunCommands.h"
#include "editor/windows/SyntaxCheckWindow.h"

#include <QAccessible>
#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "ScriptRunSupport.h"

namespace {

struct Row
{
    QString line;
    QString kind;
    QString text; // a part of the message
};

class SyntaxCheck : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Presses F7's menu item and waits for the result.
    SyntaxCheckWindow *check()
    {
        form.menuItem(QStringLiteral("syntax1"))->trigger();
        SyntaxCheckWindow *w = SyntaxCheckWindow::open(form);
        EXPECT_TRUE(QTest::qWaitFor([this] { return !scriptRunner(form).isBusy(); }, 15000));
        QApplication::processEvents();
        return w;
    }
    std::vector<Row> rows(SyntaxCheckWindow *w)
    {
        std::vector<Row> out;
        for (int i = 0; i < w->lstMessages->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *item = w->lstMessages->topLevelItem(i);
            out.push_back({item->text(0), item->text(1), item->text(2)});
        }
        return out;
    }

    QTemporaryDir dir;
    MainWindow form;
};

TEST_F(SyntaxCheck, ReportsPerlsMessagesWithTheirLines)
{
    struct Case
    {
        const char *name;
        QByteArray script;
        QString summary;
        std::vector<Row> expected; // the first rows, in order
    };
    const Case cases[] = {
        {"ok.cgi", "#!/usr/bin/perl\nuse strict;\nprint \"Content-type: text/plain\\n\\nhello\\n\";\n",
         QStringLiteral("ok.cgi syntax OK"), {}},
        {"missing.pl", "#!/usr/bin/perl\nuse strict;\nmy $x = 1\nprint $x;\n",
         QStringLiteral("missing.pl had compilation errors."),
         {{"4", "Error", "syntax error at missing.pl line 4, near \"print\""}}},
        {"warn.pl", "#!/usr/bin/perl\nuse warnings;\nmy $x = 1;\nmy $x = 2;\n", QStringLiteral("warn.pl syntax OK"),
         {{"4", "Warning", "\"my\" variable $x masks earlier declaration in same scope at warn.pl line 4."}}},
        {"dashw.pl", "#!perl -w\n$y = 1;\n", QStringLiteral("dashw.pl syntax OK"),
         {{"2", "Warning", "Name \"main::y\" used only once: possible typo at dashw.pl line 2."}}},
        // Warnings and errors of one failed compile, each kept as it is.
        {"both.pl", "use warnings;\nmy $x = 1;\nprint \"a\" if $x = 1;\nif (1 {\n",
         QStringLiteral("both.pl had compilation errors."),
         {{"3", "Warning", "Found = in conditional, should be == at both.pl line 3."},
          {"4", "Error", "syntax error at both.pl line 4, near \"1 {\""}}},
        {"crlf.pl", "#!/usr/bin/perl -w\r\nprint 1;\r\nmy $x = 1\r\nprint 2;\r\n",
         QStringLiteral("crlf.pl had compilation errors."), {{"4", "Error", "syntax error at crlf.pl line 4"}}},
        // A quote cut by a line break stays one message; the hint belongs to its warning.
        {"near.pl", "my $x = 1\n\n foo\nbar;\n", QStringLiteral("near.pl had compilation errors."),
         {{"3", "Warning", "Bareword found where operator expected at near.pl line 3, near \"foo\" (Missing semicolon on previous line?)"},
          {"4", "Error", "syntax error at near.pl line 4, near \"foo bar\""}}},
        // Perl wants -T on its command line too when the #! line has it.
        {"taint.cgi", "#!/usr/bin/perl -wT\nprint \"ok\\n\";\n", QStringLiteral("taint.cgi syntax OK"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        scriptrun::openScript(form, dir.path(), QString::fromLatin1(c.name), c.script);
        SyntaxCheckWindow *w = check();
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Check Syntax"));
        EXPECT_EQ(w->lblSummary->text(), c.summary);
        const std::vector<Row> got = rows(w);
        if (c.expected.empty()) {
            EXPECT_TRUE(got.empty()) << got.front().text.toStdString();
        }
        ASSERT_GE(got.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(got[i].line, c.expected[i].line) << i;
            EXPECT_EQ(got[i].kind, c.expected[i].kind) << i;
            EXPECT_TRUE(got[i].text.startsWith(c.expected[i].text)) << got[i].text.toStdString();
        }
    }
}

// The check reads the text on screen, not the file, and runs in the script's
// folder, so that its neighbours are found.
TEST_F(SyntaxCheck, ChecksTheUnsavedTextInTheScriptsFolder)
{
    testfiles::writeFile(dir.filePath(QStringLiteral("Neighbour.pm")), "package Neighbour;\nsub hello { 'hi' }\n1;\n");
    testfiles::writeFile(dir.filePath(QStringLiteral("Broken.pm")), "package Broken;\nsub hello { 'hi' \n1;\n");
    const QString path = scriptrun::openScript(form, dir.path(), QStringLiteral("page.cgi"), "print 1;\n");
    form.RichTextBox1->setText(QStringLiteral("use lib '.';\nuse Neighbour;\nprint Neighbour::hello();\n"));
    EXPECT_EQ(check()->lblSummary->text(), QStringLiteral("page.cgi syntax OK"));

    form.RichTextBox1->setText(QStringLiteral("use lib '.';\nuse Broken;\n"));
    SyntaxCheckWindow *w = check();
    const std::vector<Row> got = rows(w);
    ASSERT_GE(got.size(), 2u);
    // The neighbour's own line is named with its file; the script's row is line 2.
    EXPECT_EQ(got[0].line.section(QLatin1Char(':'), 1), QStringLiteral("3"));
    EXPECT_TRUE(got[0].line.endsWith(QStringLiteral("Broken.pm:3")) || got[0].line.contains(QStringLiteral("Broken.pm")))
        << got[0].line.toStdString();
    bool scriptRow = false;
    for (const Row &r : got)
        scriptRow = scriptRow || (r.line == QStringLiteral("2") && r.text.contains(QStringLiteral("at page.cgi line 2")));
    EXPECT_TRUE(scriptRow);

    // An untitled script is named as such and checked in a private folder of its own.
    form.run(QStringLiteral("new1"));
    form.RichTextBox1->setText(QStringLiteral("print 1\nprint 2;\n"));
    w = check();
    EXPECT_EQ(w->lblSummary->text(), QStringLiteral("Untitled.pl had compilation errors."));
    EXPECT_EQ(testfiles::readAll(path), QByteArray("print 1;\n")) << "the file is not touched";
}

TEST_F(SyntaxCheck, ActivatingAnErrorRowSelectsItsLine)
{
    // Perl counts LF alone; the surface also breaks lines at a lone CR and U+2028.
    struct Case
    {
        const char *name;
        QByteArray script;
        QString line;   // the row's line, as Perl counts
        int selStart;   // where the line starts on the surface (CR LF counted as two)
    };
    const Case cases[] = {
        {"jump.pl", "#!/usr/bin/perl\nuse strict;\n\nmy $total = 0;\n$count = 2;\nprint $total;\n", QStringLiteral("5"),
         int(QByteArray("#!/usr/bin/perl\r\nuse strict;\r\n\r\nmy $total = 0;\r\n").size())},
        {"cr.pl", "# note\rstill the note\nuse strict;\n$count = 2;\n", QStringLiteral("3"),
         int(QByteArray("# note\r\nstill the note\r\nuse strict;\r\n").size())},
        {"crlf.pl", "use strict;\r\n# a\rb\r\n$count = 2;\r\n", QStringLiteral("3"),
         int(QByteArray("use strict;\r\n# a\r\nb\r\n").size())},
        {"separator.pl", "use strict; # \xe2\x80\xa8 still line 1\n$count = 2;\n", QStringLiteral("2"),
         int(QStringLiteral("use strict; # \r\n still line 1\r\n").size())},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        scriptrun::openScript(form, dir.path(), QString::fromLatin1(c.name), c.script);
        SyntaxCheckWindow *w = check();
        ASSERT_GE(w->lstMessages->topLevelItemCount(), 1);
        QTreeWidgetItem *row = w->lstMessages->topLevelItem(0);
        EXPECT_EQ(row->text(0), c.line);
        w->lstMessages->setCurrentItem(row);
        QTest::keyClick(w->lstMessages, Qt::Key_Return);
        EXPECT_EQ(form.RichTextBox1->selText(), QStringLiteral("$count = 2;"));
        EXPECT_EQ(form.RichTextBox1->selStart(), c.selStart);
    }
}

// A screen reader reads the summary and the sandbox line by their own texts.
TEST_F(SyntaxCheck, TheResultIsReadAloudAndSaysWhetherPerlWasShutIn)
{
    scriptrun::openScript(form, dir.path(), QStringLiteral("ok.pl"), "print 1;\n");
    SyntaxCheckWindow *w = check();
    for (QLabel *label : {w->lblSummary, w->lblSandbox}) {
        QAccessibleInterface *i = QAccessible::queryAccessibleInterface(label);
        ASSERT_NE(i, nullptr);
        EXPECT_FALSE(label->text().isEmpty());
        EXPECT_EQ(i->text(QAccessible::Name), label->text());
    }
    EXPECT_EQ(w->lblSandbox->text().startsWith(QStringLiteral("Checked in a sandbox")), ScriptRunner::sandboxed());
}

TEST_F(SyntaxCheck, ALoopInBeginIsStoppedAtTheTimeLimit)
{
    scriptRunner(form).process().setTimeLimit(300);
    scriptrun::openScript(form, dir.path(), QStringLiteral("loop.pl"), "BEGIN { 1 while 1 }\n");
    SyntaxCheckWindow *w = check();
    EXPECT_EQ(w->lblSummary->text(), QStringLiteral("Stopped: still running after the time limit of 0.3 seconds."));
    EXPECT_EQ(PerlProcess::kTimeLimitMs, 10000);
}

TEST_F(SyntaxCheck, RefusesASecondRunAndSaysWhenPerlIsMissing)
{
    setEditorIdentity(*qApp);
    scriptRunner(form).process().setTimeLimit(1500);
    scriptrun::openScript(form, dir.path(), QStringLiteral("slow.pl"), "BEGIN { 1 while 1 }\n");
    form.menuItem(QStringLiteral("syntax1"))->trigger();
    ASSERT_TRUE(scriptRunner(form).isBusy());
    QString refusal;
    scriptrun::onNextModal<QMessageBox>([&](QMessageBox *box) {
        refusal = box->text();
        box->accept();
    });
    form.menuItem(QStringLiteral("syntax1"))->trigger();
    EXPECT_TRUE(refusal.startsWith(QStringLiteral("A script is still running."))) << refusal.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([this] { return !scriptRunner(form).isBusy(); }, 15000));

    QTemporaryDir empty;
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", empty.path().toLocal8Bit());
    QString missing;
    scriptrun::onNextModal<QMessageBox>([&](QMessageBox *box) {
        missing = box->text();
        box->accept();
    });
    form.menuItem(QStringLiteral("syntax1"))->trigger();
    qputenv("PATH", path);
    EXPECT_TRUE(missing.startsWith(QStringLiteral("Perl was not found"))) << missing.toStdString();
}

} // namespace

namespace {

// The help and the manual do not promise that a check runs nothing.
TEST(SyntaxCheckHelp, SaysThatACheckRunsBeginBlocksAndUseStatements)
{
    for (const char *name : {"scrivel3.rtf", "scrivel3.doc"}) {
        const QByteArray text = testfiles::readAll(QStringLiteral(SCRIVEL3_SOURCE_DOCS "/") + QLatin1String(name));
        EXPECT_TRUE(text.contains("Compiling runs the script's BEGIN blocks and use statements")) << name;
        EXPECT_FALSE(text.contains("without running it")) << name;
    }
}

} // namespace
