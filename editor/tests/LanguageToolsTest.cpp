// Tidy Script, Critique Script and Check HTML: the real perltidy, perlcritic
// and tidy as child processes on the text in the editor, their rows in the
// Check Syntax window with the jump to a place, and a tool that is missing.
#include "editor/authoring/TagwellWindow.h"
#include "editor/text/RichTextBox.h"
#include "editor/windows/LanguageToolCommands.h"
#include "editor/windows/MainWindow.h"
#include "editor/windows/SyntaxCheckWindow.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "PrivateSettingsTest.h"

#include "ScriptRunSupport.h"

namespace {

// One row of the Check Syntax list as rows() reads it: columns 0, 1 and 2 of a top-level item
// become place, kind and text.
struct Row
{
    QString place;
    QString kind;
    QString text;
};

// Each test gets a fresh main window and a HOME that points into a temporary directory, so any
// perltidy or perlcritic settings file a test needs is written there.
class LanguageTools : public PrivateSettingsTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        // Kept so that TearDown can put the caller's HOME back after the test.
        oldHome = qgetenv("HOME");
        // No ~/.perltidyrc or ~/.perlcriticrc of the machine's user takes part.
        qputenv("HOME", home.path().toLocal8Bit());
        // The isVisible checks on windows the tools open (the severity box, the Tagwell menu bar)
        // can only pass once the main window is shown.
        form.show();
    }
    void TearDown() override { qputenv("HOME", oldHome); }

    // Triggers a menu item by its object name and returns only when the language tool runner is
    // idle again.
    void runItem(const char *item)
    {
        form.menuItem(QString::fromLatin1(item))->trigger();
        wait();
    }
    void wait()
    {
        // Polls the runner for up to 60 seconds while events keep flowing. The extra processEvents
        // afterwards handles events posted as the run ended, so the rows are in the window before
        // a test reads them.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !languageToolRunner(form).isBusy(); }, 60000));
        QApplication::processEvents();
    }
    // Goes through SyntaxCheckWindow::open on every call instead of caching a pointer.
    SyntaxCheckWindow *window() { return SyntaxCheckWindow::open(form); }
    // Copies the list's top-level items in their shown order, so indexes into the result match the
    // row numbers that activate() takes.
    std::vector<Row> rows()
    {
        std::vector<Row> out;
        QTreeWidget *list = window()->lstMessages;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *item = list->topLevelItem(i);
            out.push_back({item->text(0), item->text(1), item->text(2)});
        }
        return out;
    }
    // Selects a row, focuses the list and presses Return, the way a user jumps to a place. The
    // tests then check what became selected in the editor.
    void activate(int row)
    {
        QTreeWidget *list = window()->lstMessages;
        list->setCurrentItem(list->topLevelItem(row));
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Return);
    }

    QTemporaryDir home;
    QByteArray oldHome;
    MainWindow form;
};


// The two script tools sit right after runcgi1 in the script menu, and Check HTML is last in the
// compile1 menu, after hf1, which stays first.
TEST_F(LanguageTools, ItemsStandAfterTheDesignedOnes)
{
    const QList<QAction *> script = form.menu(QStringLiteral("script1"))->actions();
    const qsizetype cgi = script.indexOf(form.menuItem(QStringLiteral("runcgi1")));
    EXPECT_EQ(script.indexOf(form.menuItem(QStringLiteral("tidy1"))), cgi + 1);
    EXPECT_EQ(script.indexOf(form.menuItem(QStringLiteral("critic1"))), cgi + 2);
    EXPECT_EQ(form.menuItem(QStringLiteral("tidy1"))->text(), QStringLiteral("Tidy Script"));
    EXPECT_EQ(form.menuItem(QStringLiteral("critic1"))->text(), QStringLiteral("Critique Script..."));
    const QList<QAction *> html = form.menu(QStringLiteral("compile1"))->actions();
    EXPECT_EQ(html.last(), form.menuItem(QStringLiteral("checkhtml1")));
    EXPECT_EQ(html.last()->text(), QStringLiteral("Check HTML"));
    EXPECT_EQ(html.first(), form.menuItem(QStringLiteral("hf1")));
}

// The caret sits on block 2, the lone "}". After tidying, the text has five lines and block 2 is
// the indented print line, so the caret keeps its line number, not the text it was on.
TEST_F(LanguageTools, TidyIsOneUndoStepAndKeepsTheCaretsLine)
{
    RichTextBox *box = form.RichTextBox1;
    const QString before = QStringLiteral("my $x=1;\r\nif($x){print \"a\";\r\n}\r\nprint   $x ;");
    box->setText(before);
    QTextCursor c(box->document()->findBlockByNumber(2));
    box->setTextCursor(c);
    runItem("tidy1");
    EXPECT_EQ(box->text(), QStringLiteral("my $x = 1;\r\nif ($x) {\r\n    print \"a\";\r\n}\r\nprint $x ;"));
    EXPECT_EQ(box->textCursor().blockNumber(), 2);
    // A single undo brings back the untidied text, so the whole replacement counts as one undo
    // step.
    box->document()->undo();
    EXPECT_EQ(box->text(), before);

    // The user's own ~/.perltidyrc is used.
    testfiles::writeFile(QDir(home.path()).filePath(QStringLiteral(".perltidyrc")), "-i=2\n");
    // The rc file sets an indent of two, and the second run's output shows it. With HOME pointing
    // at the temporary directory, this is the only rc file in play.
    runItem("tidy1");
    EXPECT_EQ(box->text(), QStringLiteral("my $x = 1;\r\nif ($x) {\r\n  print \"a\";\r\n}\r\nprint $x ;"));
}

TEST_F(LanguageTools, TidyErrorsAreRowsWithTheirLinesAndTheScriptStays)
{
    RichTextBox *box = form.RichTextBox1;
    const QString broken = QStringLiteral("my $x = 1;\r\nif ($x) {\r\n    print \"a\";\r\n");
    box->setText(broken);
    runItem("tidy1");
    // On an error the editor text stays exactly as it was.
    EXPECT_EQ(box->text(), broken);
    const auto found = rows();
    ASSERT_FALSE(found.empty());
    const auto numbered = std::find_if(found.begin(), found.end(), [](const Row &r) { return r.place == QLatin1String("2"); });
    ASSERT_NE(numbered, found.end());
    EXPECT_EQ(numbered->kind, QStringLiteral("Error"));
    activate(int(numbered - found.begin()));
    // Jumping to a line number selects that whole line without its line end.
    EXPECT_EQ(box->selText(), QStringLiteral("if ($x) {"));
}

TEST_F(LanguageTools, TidyLeavesAScriptThatChangedMeanwhile)
{
    RichTextBox *box = form.RichTextBox1;
    box->setText(QStringLiteral("my $x=1;"));
    QString told;
    // The text is replaced right after the trigger, while perltidy is still working on the old
    // text.
    form.menuItem(QStringLiteral("tidy1"))->trigger();
    box->setText(QStringLiteral("my $y=2;"));
    // The message comes from the event loop when perltidy ends.
    QTimer answer;
    // The message box is modal and would block the run's ending. The timer fires inside its event
    // loop every 20 ms, records the text and accepts the box.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto *m = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            told = m->text();
            m->accept();
        }
    });
    answer.start(20);
    wait();
    // The box can appear after the runner reports idle, so told is awaited separately.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !told.isEmpty(); }, 10000));
    EXPECT_EQ(box->text(), QStringLiteral("my $y=2;"));
    EXPECT_TRUE(told.contains(QStringLiteral("changed while perltidy"))) << told.toStdString();
}

TEST_F(LanguageTools, CritiqueAtThePickedSeverityWithJumpToTheLine)
{
    RichTextBox *box = form.RichTextBox1;
    box->setText(QStringLiteral("#!/usr/bin/perl\r\nmy $x = 1;\r\nprint \"$x\\n\";\r\n"));
    runItem("critic1");
    SyntaxCheckWindow *w = window();
    EXPECT_TRUE(w->cmbSeverity->isVisible());
    // With no saved setting, the severity box starts at 5.
    EXPECT_EQ(w->cmbSeverity->currentData().toInt(), 5);
    auto found = rows();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].place, QStringLiteral("2"));
    EXPECT_EQ(found[0].kind, QStringLiteral("TestingAndDebugging::RequireUseStrict"));
    EXPECT_TRUE(found[0].text.contains(QStringLiteral("strictures"))) << found[0].text.toStdString();
    activate(0);
    EXPECT_EQ(box->selText(), QStringLiteral("my $x = 1;"));

    // A harsher severity, picked in the window, critiques again and is kept.
    w->cmbSeverity->setCurrentIndex(w->cmbSeverity->findData(3));
    emit w->cmbSeverity->activated(w->cmbSeverity->currentIndex());
    wait();
    found = rows();
    EXPECT_GT(found.size(), 1u);
    EXPECT_TRUE(std::any_of(found.begin(), found.end(), [](const Row &r) {
        return r.kind == QLatin1String("TestingAndDebugging::RequireUseWarnings");
    }));
    // The picked severity is stored as script/critiqueSeverity in the scrivel3 INI settings of the
    // user scope.
    EXPECT_EQ(QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("scrivel3"), QStringLiteral("scrivel3"))
                  .value(QStringLiteral("script/critiqueSeverity"))
                  .toInt(),
              3);

    // A lone CR is no line end to Perl, but the tool counted it as one, as shown.
    box->setFileText(QStringLiteral("#!/usr/bin/perl\r# note\rmy $y = 2;\n"));
    w->cmbSeverity->setCurrentIndex(w->cmbSeverity->findData(5));
    emit w->cmbSeverity->activated(w->cmbSeverity->currentIndex());
    wait();
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].place, QStringLiteral("3"));
    activate(0);
    EXPECT_EQ(box->selText(), QStringLiteral("my $y = 2;"));

    // A script with strict and warnings passes severity 5: the list is empty and the summary
    // reports the source OK.
    box->setText(QStringLiteral("use strict;\r\nuse warnings;\r\nprint 1;\r\n"));
    w->cmbSeverity->setCurrentIndex(w->cmbSeverity->findData(5));
    emit w->cmbSeverity->activated(w->cmbSeverity->currentIndex());
    wait();
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(w->lblSummary->text().contains(QStringLiteral("source OK"))) << w->lblSummary->text().toStdString();
}

TEST_F(LanguageTools, CheckHtmlGivesPlacesAndEnterSelectsThem)
{
    RichTextBox *box = form.RichTextBox1;
    box->setText(QStringLiteral("<html><body><p>hi<b>x</p>\r\n<tabel></body></html>\r\n"));
    runItem("checkhtml1");
    const auto found = rows();
    const auto unknown = std::find_if(found.begin(), found.end(), [](const Row &r) { return r.kind == QLatin1String("Error"); });
    ASSERT_NE(unknown, found.end());
    EXPECT_EQ(unknown->place, QStringLiteral("2:1"));
    EXPECT_TRUE(unknown->text.contains(QStringLiteral("<tabel>"))) << unknown->text.toStdString();
    // The severity box belongs to critiques only and stays hidden for HTML checks.
    EXPECT_FALSE(window()->cmbSeverity->isVisible());
    activate(int(unknown - found.begin()));
    // A line:column place selects just the reported tag, not the whole line.
    EXPECT_EQ(box->selText(), QStringLiteral("<tabel>"));

    // A complete, valid document gives no rows and the fixed summary text.
    box->setText(QStringLiteral("<!DOCTYPE html>\r\n<html><head><title>t</title></head><body><p>hi</p></body></html>\r\n"));
    runItem("checkhtml1");
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(window()->lblSummary->text(), QStringLiteral("No warnings or errors were found."));
}

TEST_F(LanguageTools, CheckHtmlOfTagwellsPagePointsIntoIt)
{
    // htmlp1 opens the Tagwell window, which carries its own menu bar.
    form.menuItem(QStringLiteral("htmlp1"))->trigger();
    TagwellWindow *tagwell = TagwellWindow::open(form);
    // Tagwell's own menu holds Check HTML; its page keeps its place below the menu.
    auto *bar = tagwell->findChild<QMenuBar *>(QStringLiteral("TagwellMenu"));
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_LE(bar->geometry().bottom(), tagwell->RchVisible->geometry().top());
    EXPECT_EQ(tagwell->RchVisible->y() - bar->height(), 360 / 15);
    QAction *check = tagwell->findChild<QAction *>(QStringLiteral("checkhtml1"));
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->text(), QStringLiteral("Check HTML"));
    // The page and the main editor hold different texts. The rows come from the page, the jump
    // selects inside RchVisible, and the main editor's selection stays empty.
    tagwell->RchVisible->setText(QStringLiteral("<html>\r\n<body>\r\n<p>x<blink>y</blink></p></body></html>"));
    form.RichTextBox1->setText(QStringLiteral("print 1;"));
    check->trigger();
    wait();
    const auto found = rows();
    const auto blink = std::find_if(found.begin(), found.end(), [](const Row &r) { return r.text.contains(QLatin1String("<blink>")); });
    ASSERT_NE(blink, found.end());
    activate(int(blink - found.begin()));
    EXPECT_EQ(tagwell->RchVisible->selText(), QStringLiteral("<blink>"));
    EXPECT_EQ(form.RichTextBox1->selLength(), 0);
}

// With PATH set to an empty directory, none of the three programs can be found.
TEST_F(LanguageTools, AMissingToolIsNamedWithItsDebianPackage)
{
    form.RichTextBox1->setText(QStringLiteral("print 1;"));
    QTemporaryDir empty;
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", empty.path().toLocal8Bit());
    const struct
    {
        const char *item;
        const char *start;
        const char *package;
    } cases[] = {
        {"tidy1", "perltidy was not found", "Debian package perltidy "},
        {"critic1", "perlcritic was not found", "Debian package libperl-critic-perl "},
        {"checkhtml1", "tidy was not found", "Debian package tidy "},
    };
    for (const auto &c : cases) {
        QString told;
        // The message must appear during trigger() itself, because told is checked right after it
        // returns, with no wait.
        scriptrun::onNextModal<QMessageBox>([&](QMessageBox *m) {
            told = m->text();
            m->accept();
        });
        form.menuItem(QString::fromLatin1(c.item))->trigger();
        EXPECT_TRUE(told.startsWith(QString::fromLatin1(c.start))) << told.toStdString();
        EXPECT_TRUE(told.contains(QString::fromLatin1(c.package))) << told.toStdString();
    }
    // PATH is restored, and no failed start leaves the runner busy.
    qputenv("PATH", path);
    EXPECT_FALSE(languageToolRunner(form).isBusy());
}

TEST_F(LanguageTools, AToolThatRunsTooLongIsStopped)
{
    // A stand-in perlcritic that never answers, first on the search path.
    QTemporaryDir bin;
    const QString fake = QDir(bin.path()).filePath(QStringLiteral("perlcritic"));
    // A script that sleeps for 600 seconds is put first on PATH, so the run can only end through
    // the runner's time limit.
    testfiles::writeFile(fake, "#!/bin/sh\nexec sleep 600\n");
    QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toLocal8Bit() + ':' + path);
    // The time limit is set to 500 before the run starts.
    languageToolRunner(form).setTimeLimit(500);
    form.RichTextBox1->setText(QStringLiteral("print 1;"));
    // Here the runner is called directly with the tool and the text, not through the menu, and
    // must report Start::Started.
    ASSERT_EQ(languageToolRunner(form).run(LanguageTool::Critic, QStringLiteral("print 1;")),
              LanguageToolRunner::Start::Started);
    // PATH can be restored right away because the child process has already been started.
    qputenv("PATH", path);
    ToolReport report;
    // Connecting after run() still catches finished, because that signal only arrives later,
    // through the event loop.
    QObject::connect(&languageToolRunner(form), &LanguageToolRunner::finished, &form,
                     [&report](const ToolReport &r) { report = r; });
    wait();
    EXPECT_TRUE(report.summary.contains(QStringLiteral("time limit"))) << report.summary.toStdString();
    // A stopped run reports the time limit in its summary and has no rows.
    EXPECT_TRUE(report.rows.isEmpty());
}

} // namespace
