// The rich-text surface: CR LF offsets over a document that stores one
// separator per line break, selection rules, colours.
#include "TestFiles.h"
#include "editor/text/RichDocumentBox.h"
#include "editor/text/RichTextBox.h"

#include <QApplication>
#include <QClipboard>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <functional>
#include <gtest/gtest.h>

namespace {

const QString kTwoLines = QStringLiteral("ab\r\ncd\r\nef");

TEST(Surface, PlainTextReadsLineBreaksAsCrLf)
{
    RichTextBox box;
    for (const QString &in : {QStringLiteral("ab\ncd\nef"), QStringLiteral("ab\r\ncd\r\nef"), QStringLiteral("ab\rcd\ref")}) {
        box.setText(in);
        EXPECT_EQ(box.text(), kTwoLines);
    }
    box.setText(QStringLiteral("x\u00A0y\t"));
    EXPECT_EQ(box.text(), QStringLiteral("x\u00A0y\t")) << "no-break space must survive";
}

struct SelectionCase
{
    int start;
    int length;
    const char *selected;
    int readStart;
    int readLength;
};

TEST(Surface, SelectionCountsCrLfAsTwo)
{
    const SelectionCase cases[] = {
        {0, 2, "ab", 0, 2},
        {2, 2, "\r\n", 2, 2},
        {4, 2, "cd", 4, 2},
        {2, 1, "\r", 2, 1}, // half a line break: kept exactly as set
        {3, 3, "\ncd", 3, 3},
        {8, 2, "ef", 8, 2},
        {9, 50, "f", 9, 1}, // length clamped to the text
        {-5, 1, "a", 0, 1}, // start clamped
        {100, 0, "", 10, 0},
    };
    // The script surface and the help's laid-out surface count alike.
    RichTextBox script;
    RichDocumentBox document;
    for (RichTextSurface *box : {static_cast<RichTextSurface *>(&script), static_cast<RichTextSurface *>(&document)}) {
        box->setText(kTwoLines);
        EXPECT_EQ(box->text(), kTwoLines);
        for (const auto &c : cases) {
            box->setSelStart(c.start);
            box->setSelLength(c.length);
            EXPECT_EQ(box->selText(), QString::fromLatin1(c.selected)) << c.start << "+" << c.length;
            EXPECT_EQ(box->selStart(), c.readStart) << c.start;
            EXPECT_EQ(box->selLength(), c.readLength) << c.start;
        }
    }
}

// A document of the help's name may be a pipe or a device in the current
// folder: it is refused at once, and the surface keeps what it shows.
TEST(Surface, DocumentsThatAreNotOrdinaryFilesAreNotRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    RichTextBox script;
    RichDocumentBox document;
    for (RichTextSurface *box : {static_cast<RichTextSurface *>(&script), static_cast<RichTextSurface *>(&document)}) {
        box->setText(kTwoLines);
        for (const QString &path : testfiles::notOrdinaryFiles(dir.path())) {
            EXPECT_FALSE(box->loadFile(path)) << path.toStdString();
            EXPECT_EQ(box->text(), kTwoLines) << path.toStdString();
        }
        QDir(dir.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(dir.path()));
    }
}

TEST(Surface, SelectionMadeByTheUserReadsInCrLfOffsets)
{
    RichTextBox box;
    box.setText(kTwoLines);
    QTextCursor c = box.textCursor();
    c.setPosition(4); // document: "ab|cd|ef", position 4 is after "c"
    c.setPosition(7, QTextCursor::KeepAnchor);
    box.setTextCursor(c);
    EXPECT_EQ(box.selStart(), 5);
    EXPECT_EQ(box.selLength(), 4);
    EXPECT_EQ(box.selText(), QStringLiteral("d\r\ne"));
}

TEST(Surface, ReplacingTheSelectionLeavesTheCaretBehindTheNewText)
{
    RichTextBox box;
    box.setText(kTwoLines);
    box.setSelStart(2);
    box.setSelLength(4); // "\r\ncd"
    box.setSelText(QStringLiteral("X\r\nY"));
    EXPECT_EQ(box.text(), QStringLiteral("abX\r\nY\r\nef"));
    EXPECT_EQ(box.selStart(), 6);
    EXPECT_EQ(box.selLength(), 0);
    EXPECT_EQ(box.selText(), QString());

    box.setSelText(QStringLiteral("Z"));
    EXPECT_EQ(box.text(), QStringLiteral("abX\r\nYZ\r\nef"));
    EXPECT_EQ(box.selStart(), 7);
}

TEST(Surface, ColourGoesOnTheSelectionOnlyAndSetTextDropsIt)
{
    RichTextBox box;
    box.setText(kTwoLines);
    box.setSelStart(4);
    box.setSelLength(2);
    box.setSelColor(colors::red);
    EXPECT_EQ(box.colorAt(3 + 1), colors::red);
    EXPECT_EQ(box.colorAt(5), colors::red);
    EXPECT_NE(box.colorAt(1), colors::red);
    EXPECT_NE(box.colorAt(8), colors::red);
    EXPECT_EQ(box.selStart(), 4) << "colouring keeps the selection";
    EXPECT_EQ(box.selLength(), 2);

    // Even with the caret inside red text, new plain content is not red.
    box.setSelStart(5);
    box.setText(QStringLiteral("new"));
    EXPECT_NE(box.colorAt(0), colors::red);
    EXPECT_NE(box.colorAt(2), colors::red);
}

TEST(Surface, RichSelectionCarriesColours)
{
    RichTextBox from;
    from.setText(QStringLiteral("<b>x"));
    from.setSelStart(0);
    from.setSelLength(3);
    from.setSelColor(colors::red);
    from.setSelLength(4);
    const QString rich = from.selRtf();

    RichTextBox to;
    to.setText(QStringLiteral("12"));
    to.setSelStart(1);
    to.setSelRtf(rich);
    EXPECT_EQ(to.text(), QStringLiteral("1<b>x2"));
    EXPECT_EQ(to.colorAt(1), colors::red);
    EXPECT_EQ(to.colorAt(3), colors::red);
    EXPECT_NE(to.colorAt(4), colors::red);
    EXPECT_EQ(to.selStart(), 5);
}

TEST(Surface, DesignFontIsTimesNewRomanNineThreeQuarterPoints)
{
    RichTextBox box;
    box.useDesignFont();
    EXPECT_DOUBLE_EQ(box.document()->defaultFont().pointSizeF(), 9.75);
    EXPECT_EQ(box.document()->defaultFont().family(), QStringLiteral("Times New Roman"));
}

} // namespace

namespace {

// Every way a line break can enter the surface leaves a paragraph break, so
// the offsets stay two characters per line break.
TEST(Surface, LineBreaksFromKeysPasteAndRichTextAreParagraphBreaks)
{
    RichTextBox box;
    box.setText(QStringLiteral("ab"));
    box.setSelStart(1);
    QTest::keyClick(&box, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(box.text(), QStringLiteral("a\r\nb"));
    EXPECT_EQ(box.selStart(), 3);

    QApplication::clipboard()->setText(QStringLiteral("x\ny\u2028z"));
    box.setSelStart(0);
    box.paste();
    EXPECT_EQ(box.text(), QStringLiteral("x\r\ny\r\nza\r\nb"));

    box.setText(QStringLiteral("12"));
    box.setSelStart(1);
    box.setSelRtf(QStringLiteral("<p>p<br>q</p>"));
    EXPECT_EQ(box.text(), QStringLiteral("1p\r\nq2"));
    EXPECT_EQ(box.selLength(), 0);
}

TEST(Surface, SelectedTextKeepsEveryCharacter)
{
    RichTextBox box;
    box.setText(QStringLiteral("a\u00A0b\r\n\tc"));
    box.setSelStart(0);
    box.setSelLength(7);
    EXPECT_EQ(box.selText(), QStringLiteral("a\u00A0b\r\n\tc"));
}

} // namespace

namespace {

// Notes how many lines the text had at each change of the view's width;
// every change makes Qt lay out each of them again and keep a layout object
// per line.
struct WidthWatch : QObject
{
    explicit WidthWatch(const QTextDocument *d) : doc(d) {}
    const QTextDocument *doc;
    std::vector<int> linesAtChange;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Resize) {
            auto *r = static_cast<QResizeEvent *>(e);
            if (r->oldSize().width() != r->size().width())
                linesAtChange.push_back(doc->blockCount());
        }
        return false;
    }
};

} // namespace

TEST(Surface, ALongTextGoesInAtTheWidthItKeeps)
{
    RichTextBox box;
    box.resize(400, 200);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    QString lines;
    for (int i = 0; i < 2000; ++i)
        lines += QStringLiteral("print \"line %1\";\n").arg(i);
    const QString shortText = QStringLiteral("print 1;\n");
    struct Case
    {
        const char *how;
        std::function<void(const QString &)> put;
    };
    const Case cases[] = {
        {"setText", [&](const QString &t) { box.setText(t); }},
        {"setFileText", [&](const QString &t) { box.setFileText(t); }},
        {"setFileLines", [&](const QString &t) {
             box.setFileLines(t, std::vector<LineBreak>(size_t(t.count(QLatin1Char('\n'))), LineBreak::Lf));
         }},
    };
    for (const Case &c : cases) {
        box.setText(shortText);
        QCoreApplication::processEvents();
        ASSERT_FALSE(box.verticalScrollBar()->isVisible()) << c.how;
        WidthWatch watch(box.document());
        box.viewport()->installEventFilter(&watch);
        const int widthBefore = box.viewport()->width();
        c.put(lines);
        QCoreApplication::processEvents();
        EXPECT_TRUE(box.verticalScrollBar()->isVisible()) << c.how;
        EXPECT_LT(box.viewport()->width(), widthBefore) << c.how;
        // Once, before the long text went in; never again after it.
        EXPECT_EQ(watch.linesAtChange, std::vector<int>{2}) << c.how;
        EXPECT_EQ(box.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded) << c.how;
        box.viewport()->removeEventFilter(&watch);
        // A text that fits takes the bar away again.
        c.put(shortText);
        QCoreApplication::processEvents();
        EXPECT_FALSE(box.verticalScrollBar()->isVisible()) << c.how;
    }
}
