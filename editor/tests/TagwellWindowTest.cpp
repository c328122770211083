// Tagwell: the insertion button table, open (tags red through the hidden
// surface), save, highlighting, printing and the window's life.
#include "editor/authoring/TagwellWindow.h"
#include "editor/text/RichTextBox.h"
#include "editor/ui/PlainTextPrint.h"
#include "editor/windows/MainWindow.h"
#include "editor/windows/ScriptFileCommands.h"

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "TestFiles.h"

namespace {

using testfiles::readAll;
using testfiles::writeFile;

// Each test gets a fresh main window and temporary folder, and opens Tagwell through the main
// window's htmlp1 command; the window's two file dialogs are rewired so a test decides the answers
// and can inspect what was asked and reported.
class Tagwell : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // If no visible Tagwell window appears, the assertion below ends the test before any
        // helper uses w.
        w = openTagwell();
        ASSERT_NE(w, nullptr);
    }
    // Runs htmlp1, then takes a visible TagwellWindow child of the form and installs the dialog
    // hooks on it, so a window opened again later is scripted the same way; returns null when none
    // is visible.
    TagwellWindow *openTagwell()
    {
        form.run(QStringLiteral("htmlp1"));
        TagwellWindow *open = nullptr;
        // When several children are visible, the last one in findChildren order wins.
        for (TagwellWindow *c : form.findChildren<TagwellWindow *>())
            if (c->isVisible())
                open = c;
        if (open) {
            for (PersistentFileDialog *d : {open->CommonDialog1, open->CommonDialog2}) {
                // Answers are used in order, one per dialog; once the list is empty every dialog
                // gets an empty string, the same answer the tests give to cancel.
                d->ask = [this](PersistentFileDialog::Mode mode, const PersistentFileDialog &s) {
                    asked.append({mode, s.DialogTitle, s.Filter, s.FilterIndex});
                    return answers.isEmpty() ? QString() : answers.takeFirst();
                };
                d->report = [this](const QString &m) { messages.append(m); };
            }
        }
        return open;
    }
    // Follows w, so after a test reassigns w this reaches the new window's page.
    RichTextBox &page() { return *w->RchVisible; }
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
    // An ASSERT inside this helper returns from the helper only; the test goes on after a missing
    // button is reported.
    void click(const char *control)
    {
        QPushButton *b = w->button(QString::fromLatin1(control));
        ASSERT_NE(b, nullptr) << control;
        b->click();
    }

    struct Asked
    {
        PersistentFileDialog::Mode mode;
        QString title;
        QString filter;
        int filterIndex;
    };
    QTemporaryDir dir;
    MainWindow form;
    TagwellWindow *w = nullptr;
    QStringList answers;
    QList<Asked> asked;
    QStringList messages;
};

// Checks the whole button table: the non-null pieces joined give the snippet, whose length must
// match the stored length, and each button's caption and frame must match its row.
TEST_F(Tagwell, EveryInsertionButtonOfTheTableFollowsItsRule)
{
    EXPECT_EQ(tagwellButtons().size(), 18u);
    for (const TagwellButton &b : tagwellButtons()) {
        QString snippet;
        for (const char *piece : b.pieces)
            if (piece)
                snippet += QString::fromUtf8(piece);
        EXPECT_EQ(snippet.size(), b.length) << b.control;

        QPushButton *p = w->button(QString::fromLatin1(b.control));
        ASSERT_NE(p, nullptr) << b.control;
        EXPECT_EQ(p->text(), QString::fromUtf8(b.caption)) << b.control;
        EXPECT_EQ(p->parentWidget(), b.frame == TagwellFrame::FormFunctions ? w->Frame1 : w->Frame3) << b.control;

        // "bc" selected in "abcd".
        page().setText(QStringLiteral("abcd"));
        page().setSelStart(1);
        page().setSelLength(2);
        p->click();
        // With "bc" selected in "abcd" the selection ends at 3, so rule S puts the snippet there
        // and the caret after it; for a 4-character snippet the caret lands at 7. Every other rule
        // appends at the end.
        if (b.rule == InsertRule::S) {
            EXPECT_EQ(page().text(), QStringLiteral("abc") + snippet + QStringLiteral("d")) << b.control;
            EXPECT_EQ(page().selStart(), 3 + b.length) << b.control;
        } else {
            EXPECT_EQ(page().text(), QStringLiteral("abcd") + snippet) << b.control;
        }
        EXPECT_EQ(page().selLength(), 0) << b.control;
    }
}

// All of "abc" is selected, so the selection's end is also the text's end and the form snippet
// lands there with the caret after it.
TEST_F(Tagwell, FormFieldAfterASelectionAndTheEndRuleDropsColours)
{
    page().setText(QStringLiteral("abc"));
    page().setSelStart(0);
    page().setSelLength(3);
    click("Command10");
    EXPECT_EQ(page().text(), QStringLiteral("abc<form method=\"\" action=\"\" name=\"\">\r\n</form>"));
    EXPECT_EQ(page().selStart(), int(page().text().size()));

    page().setText(QStringLiteral("<p>Hi</p>"));
    click("Command13"); // Syntax Highlighting
    EXPECT_EQ(page().colorAt(0), colors::red);
    EXPECT_NE(page().colorAt(3), colors::red);
    // The caret sits inside "Hi", yet Command14 appends at the end, and the appended text takes
    // away the red the highlighting gave offset 0.
    page().setSelStart(4);
    click("Command14");
    EXPECT_EQ(page().text(), QStringLiteral("<p>Hi</p><href=\">"));
    EXPECT_NE(page().colorAt(0), colors::red);
}

// One Open dialog is expected, with its title, its pipe-separated filter and filter index 2; the
// dialog itself ends up with three name filters from that string.
TEST_F(Tagwell, OpenColoursTheTagsAndKeepsTheTextUncoloured)
{
    writeFile(path("hi.htm"), "<p>Hi</p>\r\n<b>x</b>");
    page().setText(QStringLiteral("old work"));
    answers = {path("hi.htm")};
    click("Command1");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].mode, PersistentFileDialog::Mode::Open);
    EXPECT_EQ(asked[0].title, QStringLiteral("Open HTML File..."));
    EXPECT_EQ(asked[0].filter,
              QStringLiteral("HTML Files (*.html)|*.html|HTM Files (*.htm)|*.htm|DHTML Files(*.dhtml)|*.dhtml"));
    EXPECT_EQ(asked[0].filterIndex, 2);
    EXPECT_EQ(w->CommonDialog1->nameFilters().size(), 3);

    EXPECT_EQ(page().text(), QStringLiteral("<p>Hi</p>\r\n<b>x</b>"));
    const QString text = page().text();
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('\r') || text.at(i) == QLatin1Char('\n'))
            continue;
        // In "<p>Hi</p>\r\n<b>x</b>" offsets 3 and 4 are "Hi" and 14 is "x"; every other non-break
        // character is inside a tag and must be red. Line breaks are skipped, since the surface
        // gives a break the colour of its neighbours.
        const bool inTag = !(i == 3 || i == 4 || i == 14);
        EXPECT_EQ(page().colorAt(i) == colors::red, inTag) << "offset " << i;
    }
    EXPECT_TRUE(messages.isEmpty());
}

// An empty answer, and each target that cannot be read, must leave both the text and the earlier
// red highlighting in place.
TEST_F(Tagwell, CancelAndUnreadableFilesLeaveThePageAsItWas)
{
    page().setText(QStringLiteral("<i>mine</i>"));
    click("Command13");
    answers = {QString()};
    click("Command1");
    EXPECT_EQ(page().text(), QStringLiteral("<i>mine</i>"));
    EXPECT_EQ(page().colorAt(0), colors::red);
    EXPECT_TRUE(messages.isEmpty());

    // The targets are the helper's non-ordinary files plus one that does not exist; each must
    // bring exactly one message that names it.
    std::vector<QString> unreadable = testfiles::notOrdinaryFiles(dir.path());
    unreadable.push_back(path("missing.htm"));
    for (const QString &target : unreadable) {
        messages.clear();
        answers = {target};
        click("Command1");
        ASSERT_EQ(messages.size(), 1) << target.toStdString();
        EXPECT_TRUE(messages[0].contains(target)) << messages[0].toStdString();
        EXPECT_EQ(page().text(), QStringLiteral("<i>mine</i>")) << target.toStdString();
        EXPECT_EQ(page().colorAt(0), colors::red) << target.toStdString();
    }
}

// Each open-then-save round adds one CR LF to the file: the original gives original plus "\r\n",
// and reopening that and saving again gives two. The save dialog has an empty title and the shared
// Tagwell filter.
TEST_F(Tagwell, SaveWritesThePlainTextPlusALineEndEachTime)
{
    const QByteArray original("<html>\r\n<p>caf\xe9 \xa0 Hi</p>");
    writeFile(path("in.html"), original);
    answers = {path("in.html"), path("out.html")};
    click("Command1");
    click("Command2");
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[1].mode, PersistentFileDialog::Mode::Save);
    EXPECT_EQ(asked[1].title, QString());
    EXPECT_EQ(asked[1].filter, tagwellFilter());
    EXPECT_EQ(readAll(path("out.html")), original + "\r\n");

    answers = {path("out.html"), path("out.html")};
    click("Command1");
    click("Command2");
    EXPECT_EQ(readAll(path("out.html")), original + "\r\n\r\n");

    // A cancelled save writes nothing; the page is not changed by saving.
    const QString before = page().text();
    answers = {QString()};
    click("Command2");
    EXPECT_EQ(readAll(path("out.html")), original + "\r\n\r\n");
    EXPECT_EQ(page().text(), before);
    EXPECT_TRUE(messages.isEmpty());

    // A write that fails is reported with the file's name.
    writeFile(path("plain"), "x");
    answers = {path("plain/p.html")};
    click("Command2");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(path("plain/p.html")));
}

// For every line-break sample, two rounds of open and save each add that sample's closing bytes,
// and the rest must come back byte for byte.
TEST_F(Tagwell, EveryLineBreakSurvivesOpenAndSaveAgainAndAgain)
{
    for (const testfiles::LineBreakCase &c : testfiles::lineBreakCases()) {
        writeFile(path("p.html"), c.bytes);
        QByteArray expected = c.bytes;
        for (int round = 1; round <= 2; ++round) {
            answers = {path("p.html"), path("p.html")};
            click("Command1");
            click("Command2");
            expected += c.closing;
            EXPECT_EQ(readAll(path("p.html")), expected) << c.what << " round " << round;
        }
    }
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(Tagwell, PrintsThePageAsPlainText)
{
    const PlainTextPrintHooks saved = plainTextPrintHooks();
    const QString pdf = path("page.pdf");
    // Printing goes to a PDF file in the temporary folder instead of a real printer.
    plainTextPrintHooks().makePrinter = [pdf] {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        return printer;
    };
    page().setText(QStringLiteral("<p>Hi</p>\r\n<b>bold</b>"));
    click("Command13");
    click("Command12");
    // The hooks are restored before any check, so a failing assertion below cannot leave the PDF
    // printer in place.
    plainTextPrintHooks() = saved;

    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(30000));
    // pdftotext must be on PATH; simplified() turns the printed line break into one space, so the
    // tags read as plain characters even though they were highlighted red.
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).simplified(), QStringLiteral("<p>Hi</p> <b>bold</b>"));
}

// Escape, whether pressed on the page or on a button, must neither close the window nor clear its
// page.
TEST_F(Tagwell, EscapeKeepsTheWindowAndItsPage)
{
    page().setText(QStringLiteral("<p>draft</p>"));
    QTest::keyClick(w->RchVisible, Qt::Key_Escape);
    QTest::keyClick(w->button(QStringLiteral("Command1")), Qt::Key_Escape);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(page().text(), QStringLiteral("<p>draft</p>"));
    w->close(); // the close box still closes it
    EXPECT_FALSE(w->isVisible());
}

// The Open caption's double space is expected as it stands. Opening again while the window is
// shown must return the same window with its draft kept.
TEST_F(Tagwell, OneWindowAndClosingDiscardsThePage)
{
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Tagwell"));
    EXPECT_EQ(w->Frame1->title(), QStringLiteral("Form Functions"));
    EXPECT_EQ(w->Frame2->title(), QStringLiteral("Tagwell Options"));
    EXPECT_EQ(w->Frame3->title(), QStringLiteral("HTML Functions"));
    const char *fixed[][2] = {{"Command1", "Open  HTML File..."}, {"Command2", "Save HTML File..."},
                              {"Command3", "Close Tagwell"},      {"Command11", "Close Tagwell"},
                              {"Command12", "Print HTML Code"},   {"Command13", "Syntax Highlighting"}};
    for (const auto &row : fixed)
        EXPECT_EQ(w->button(QString::fromLatin1(row[0]))->text(), QString::fromLatin1(row[1]));
    EXPECT_FALSE(w->rchHidden->isVisible());

    page().setText(QStringLiteral("draft"));
    EXPECT_EQ(openTagwell(), w);
    EXPECT_EQ(page().text(), QStringLiteral("draft"));

    // Both close buttons must hide the window; the next open then gives a new window with an empty
    // page, and w moves to it so the next round and page() use it.
    for (const char *closer : {"Command3", "Command11"}) {
        w->RchVisible->setText(QStringLiteral("draft"));
        click(closer);
        EXPECT_FALSE(w->isVisible()) << closer;
        TagwellWindow *again = openTagwell();
        ASSERT_NE(again, nullptr);
        EXPECT_NE(again, w);
        EXPECT_EQ(again->RchVisible->text(), QString()) << closer;
        w = again;
    }
    EXPECT_EQ(form.RichTextBox1->text(), QString()); // nothing shared with the script
}

} // namespace
