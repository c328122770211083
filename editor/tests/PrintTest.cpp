// Printing: the plain-text print read back from a PDF printer with pdftotext,
// the print commands of the main window and the preview window.
#include "editor/text/RichTextBox.h"
#include "editor/ui/PlainTextPrint.h"
#include "editor/windows/MainWindow.h"
#include "editor/windows/PrintPreviewWindow.h"

#include <QApplication>
#include <QFile>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Starts the program and waits up to 30 seconds for it. If it does not finish in time, cannot
// start, or exits non-zero, the result is a marker "<program failed>" instead of empty output, so
// any check on its text fails with the tool's name shown.
QString runTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed>").arg(program);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The text of a PDF, one entry per page (pdftotext ends each page with a form feed).
QStringList pdfPages(const QString &pdf)
{
    // With "-" pdftotext writes to standard output, and "-layout" keeps each printed line on one
    // text line. If the tool fails, the marker string becomes the only "page".
    QStringList pages = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")})
                            .split(QLatin1Char('\f'));
    // The text ends with a form feed, so splitting leaves a blank last piece. For example,
    // "a\fb\f" gives ["a", "b", ""], and dropping the last piece leaves two pages.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// Trims each line and drops blank ones, so the layout's margins, indentation and empty rows do not
// take part in comparisons.
QStringList nonEmptyLines(const QString &page)
{
    QStringList out;
    for (const QString &l : page.split(QLatin1Char('\n')))
        if (!l.trimmed().isEmpty())
            out.append(l.trimmed());
    return out;
}

// Every print job goes to a fresh PDF file; messages are recorded, not shown.
class PrintFixture : public ::testing::Test
{
protected:
    // The original hooks are kept so TearDown can put them back. Each printer made here writes a
    // PDF numbered by the jobs so far, so the first is job1.pdf. A numbered path is recorded for
    // every printer made, even when printerPath redirects the output or the job later fails.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        saved = plainTextPrintHooks();
        plainTextPrintHooks().makePrinter = [this] {
            auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
            printer->setOutputFormat(QPrinter::PdfFormat);
            const QString path = dir.filePath(QStringLiteral("job%1.pdf").arg(jobs.size() + 1));
            printer->setOutputFileName(printerPath.isEmpty() ? path : printerPath);
            jobs.append(path);
            return printer;
        };
        // The widget argument is ignored; each message only lands in the list.
        plainTextPrintHooks().showMessage = [this](QWidget *, const QString &m) { messages.append(m); };
    }
    // Restoring the hooks keeps later tests from calling lambdas that capture this fixture after
    // it is destroyed.
    void TearDown() override { plainTextPrintHooks() = saved; }

    QTemporaryDir dir;
    PlainTextPrintHooks saved;
    QStringList jobs;
    QStringList messages;
    QString printerPath; // set to force an output path
};

TEST_F(PrintFixture, EachLineIsAPrintedLineAndLongLinesWrapOntoTheNext)
{
    RichTextBox box;
    QString longLine;
    for (int i = 1; i <= 60; ++i)
        longLine += QStringLiteral("word%1 ").arg(i);
    box.setText(QStringLiteral("#!/usr/bin/perl\r\nprint \"<b>Hi</b>\";\r\n\r\n") + longLine.trimmed());
    box.setSelStart(17);
    box.setSelLength(14);
    // Part of the text is coloured red; the checks read back only words, so the print must carry
    // the text whatever its colours.
    box.setSelColor(colors::red);

    ASSERT_TRUE(PrintPlainText(box, nullptr));
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_TRUE(messages.isEmpty());
    const QStringList pages = pdfPages(jobs[0]);
    ASSERT_EQ(pages.size(), 1);
    const QStringList lines = nonEmptyLines(pages[0]);
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("#!/usr/bin/perl"));
    EXPECT_EQ(lines[1], QStringLiteral("print \"<b>Hi</b>\";"));
    // The long line came out whole, over several printed lines, nothing cut at the margin.
    const QString rest = lines.mid(2).join(QLatin1Char(' ')).simplified();
    EXPECT_EQ(rest, longLine.trimmed());
    // More than three lines means the long line took at least two printed lines.
    EXPECT_GT(lines.size(), 3);
    // A fixed-pitch face.
    EXPECT_TRUE(runTool(QStringLiteral("pdffonts"), {jobs[0]}).contains(QStringLiteral("Mono")));
}

TEST_F(PrintFixture, ALongTextBreaksIntoPagesWithNoLineLost)
{
    QStringList script;
    for (int i = 1; i <= 200; ++i)
        script.append(QStringLiteral("line %1").arg(i));
    RichTextBox box;
    box.setText(script.join(QStringLiteral("\r\n")));
    ASSERT_TRUE(PrintPlainText(box, nullptr));
    const QStringList pages = pdfPages(jobs[0]);
    EXPECT_GE(pages.size(), 2);
    QStringList printed;
    for (const QString &p : pages)
        printed += nonEmptyLines(p);
    // Equality with the script proves no line was lost or doubled at a page break, and that no
    // other non-blank text, such as a header, was printed.
    EXPECT_EQ(printed, script);
}

TEST_F(PrintFixture, WithoutAPrinterAMessageSaysSoAndNothingIsPrinted)
{
    // A printer factory that returns null is what PrintPlainText sees when no printer is
    // available.
    plainTextPrintHooks().makePrinter = [] { return std::unique_ptr<QPrinter>(); };
    RichTextBox box;
    box.setText(QStringLiteral("print 1;"));
    EXPECT_FALSE(PrintPlainText(box, nullptr));
    EXPECT_EQ(messages, QStringList{printmessages::noPrinter});
    EXPECT_EQ(box.text(), QStringLiteral("print 1;"));
}

TEST_F(PrintFixture, APrinterThatCannotStartIsReported)
{
    // The folder does not exist under the temporary folder, so the PDF cannot be opened and the
    // job cannot begin.
    printerPath = dir.filePath(QStringLiteral("no/such/folder/out.pdf"));
    RichTextBox box;
    box.setText(QStringLiteral("print 1;"));
    EXPECT_FALSE(PrintPlainText(box, nullptr));
    EXPECT_EQ(messages, QStringList{printmessages::printerFailed});
}

TEST_F(PrintFixture, TheDefaultPrinterOfAMachineWithoutPrintersGivesTheMessage)
{
    // The real factory is used only when the machine has no printers, so no real job is ever sent.
    if (!QPrinterInfo::availablePrinters().isEmpty())
        GTEST_SKIP() << "this machine has a printer; a real job is not wanted from a test";
    plainTextPrintHooks().makePrinter = saved.makePrinter;
    RichTextBox box;
    EXPECT_FALSE(PrintPlainText(box, nullptr));
    EXPECT_EQ(messages, QStringList{printmessages::noPrinter});
}

TEST_F(PrintFixture, EachPrintCommandIsItsOwnJob)
{
    MainWindow form;
    form.RichTextBox1->setText(QStringLiteral("first"));
    // The two commands each start a separate job. value(0) gives an empty page text when a PDF has
    // none, so the check fails instead of indexing past the end.
    form.run(QStringLiteral("print1"));
    form.RichTextBox1->setText(QStringLiteral("second"));
    form.run(QStringLiteral("Command10"));
    ASSERT_EQ(jobs.size(), 2);
    EXPECT_EQ(nonEmptyLines(pdfPages(jobs[0]).value(0)), QStringList{QStringLiteral("first")});
    EXPECT_EQ(nonEmptyLines(pdfPages(jobs[1]).value(0)), QStringList{QStringLiteral("second")});
}

class PreviewFixture : public PrintFixture
{
protected:
    // Returns the last visible preview window among the form's children, or null. A closed preview
    // may still be a child, so hidden ones are skipped.
    PrintPreviewWindow *preview()
    {
        PrintPreviewWindow *open = nullptr;
        for (PrintPreviewWindow *w : form.findChildren<PrintPreviewWindow *>())
            if (w->isVisible())
                open = w;
        return open;
    }
    // Constructed before SetUp replaces the hooks; that is enough because the hooks are read only
    // when a job is printed.
    MainWindow form;
};

// Records the state of each preview window at the moment it is first shown.
class ShowWatcher : public QObject
{
public:
    std::vector<Qt::WindowStates> statesAtShow;

protected:
    // Returning false lets every event go on to its target; only Show events of preview windows
    // are recorded.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            if (auto *w = qobject_cast<PrintPreviewWindow *>(watched))
                statesAtShow.push_back(w->windowState());
        return false;
    }
};

TEST_F(PreviewFixture, OpensMaximizedAndMayBeMaximizedByTheWindowManager)
{
    ShowWatcher watcher;
    // The filter sits on the application only for this one command, so it sees just the first
    // showing of the window it opens.
    qApp->installEventFilter(&watcher);
    form.run(QStringLiteral("print2"));
    qApp->removeEventFilter(&watcher);
    ASSERT_NE(preview(), nullptr);
    ASSERT_EQ(watcher.statesAtShow.size(), 1u);
    EXPECT_TRUE(watcher.statesAtShow[0] & Qt::WindowMaximized) << "maximized before it is first shown";
    EXPECT_TRUE(preview()->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(preview()->windowFlags() & Qt::WindowMinimizeButtonHint);
}

TEST_F(PreviewFixture, KeepsTheTextTakenAtItsCreationUntilClosed)
{
    form.RichTextBox1->setText(QStringLiteral("<p>old</p>"));
    form.RichTextBox1->setSelStart(0);
    form.RichTextBox1->setSelLength(3);
    form.RichTextBox1->setSelColor(colors::red);
    form.run(QStringLiteral("print2"));
    PrintPreviewWindow *first = preview();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Print Preview"));
    EXPECT_EQ(first->Command1->text(), QStringLiteral("Print"));
    EXPECT_EQ(first->Command2->text(), QStringLiteral("Close"));
    EXPECT_EQ(first->RichTextBox1->text(), QStringLiteral("<p>old</p>"));
    // A colour other than red shows the copy took the plain text and not its tag colours.
    EXPECT_NE(first->RichTextBox1->colorAt(0), colors::red); // no tag colours copied

    // The script changes; previewing again only brings the same window forward.
    form.RichTextBox1->setText(QStringLiteral("new"));
    // While a preview is open, this command only brings the same window forward and leaves its
    // text as it was.
    form.run(QStringLiteral("Command45"));
    EXPECT_EQ(preview(), first);
    EXPECT_EQ(first->RichTextBox1->text(), QStringLiteral("<p>old</p>"));

    // Close hides the window, so preview() finds none. The next print2 builds a new window from
    // the script's current text.
    first->Command2->click();
    EXPECT_EQ(preview(), nullptr);
    form.run(QStringLiteral("print2"));
    ASSERT_NE(preview(), nullptr);
    EXPECT_NE(preview(), first);
    EXPECT_EQ(preview()->RichTextBox1->text(), QStringLiteral("new"));
}

TEST_F(PreviewFixture, EscapeKeepsThePreviewAndItsText)
{
    form.RichTextBox1->setText(QStringLiteral("script line"));
    form.run(QStringLiteral("print2"));
    PrintPreviewWindow *w = preview();
    ASSERT_NE(w, nullptr);
    w->RichTextBox1->setText(QStringLiteral("edited copy"));
    // Escape goes to both the box and the window; neither closes the preview or undoes the edit.
    QTest::keyClick(w->RichTextBox1, Qt::Key_Escape);
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_EQ(preview(), w);
    EXPECT_EQ(w->RichTextBox1->text(), QStringLiteral("edited copy"));
    w->close(); // the close box still closes it
    EXPECT_EQ(preview(), nullptr);
}

TEST_F(PreviewFixture, PrintsItsOwnEditedCopyWhichNeverReachesTheScript)
{
    form.RichTextBox1->setText(QStringLiteral("script line"));
    form.run(QStringLiteral("Command45"));
    PrintPreviewWindow *w = preview();
    ASSERT_NE(w, nullptr);
    // A selection starting at the text's length puts the caret at the end, so the typed words are
    // appended.
    w->RichTextBox1->setSelStart(int(w->RichTextBox1->text().size()));
    QTest::keyClicks(w->RichTextBox1, QStringLiteral(" edited"));
    EXPECT_EQ(w->RichTextBox1->text(), QStringLiteral("script line edited"));

    // Print sends the preview's own edited text as one job; the main window's text stays
    // untouched.
    w->Command1->click();
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(nonEmptyLines(pdfPages(jobs[0]).value(0)), QStringList{QStringLiteral("script line edited")});
    EXPECT_EQ(form.RichTextBox1->text(), QStringLiteral("script line"));
    EXPECT_TRUE(w->isVisible()); // printing leaves the preview open
}

} // namespace
