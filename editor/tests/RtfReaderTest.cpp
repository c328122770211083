// The rich-text reader: text, escapes and formatting that word processors
// write, destinations it must hide, and input that is broken or cut short.
#include "editor/text/RichTextBox.h"
#include "editor/text/RtfReader.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace {

// Reads the bytes into a fresh document and returns its plain text whatever readRtf reported, so a
// failed read counts as a test failure while the caller still compares the text the document
// holds.
QString readText(const QByteArray &rtf)
{
    QTextDocument doc;
    EXPECT_TRUE(readRtf(rtf, doc));
    return doc.toPlainText();
}

// Loads a fixture whole; a file that cannot be opened is recorded as a failure and yields an empty
// array, which BrokenInputNeverShowsMarkup asserts against before using it.
QByteArray fixture(const char *name)
{
    QFile f(QStringLiteral(FIXTURE_DIR "/") + QLatin1String(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

// Format of the character at the first occurrence of `word`.
QTextCharFormat formatOf(QTextDocument &doc, const QString &word)
{
    const QTextCursor found = doc.find(word);
    EXPECT_FALSE(found.isNull()) << word.toStdString();
    QTextCursor c(&doc);
    // A cursor's charFormat is the format of the character before its position, so one past the
    // match start reads the word's first character; at the match start it would read the character
    // before the word, such as the blank before "bold".
    c.setPosition(found.selectionStart() + 1);
    return c.charFormat();
}

TEST(RtfReader, TextOfSmallDocuments)
{
    struct Case
    {
        const char *what;
        QByteArray rtf;
        QString text;
    };
    const Case cases[] = {
        {"plain", "{\\rtf1 Hello}", QStringLiteral("Hello")},
        {"breaks and tabs", "{\\rtf1 a\\par b\\line c\\tab d\\\nnext}", QStringLiteral("a\nb\nc\td\nnext")},
        {"raw line ends are not text", "{\\rtf1 one\r\ntwo}", QStringLiteral("onetwo")},
        {"escaped braces and backslash", "{\\rtf1 \\{x\\}\\\\ y}", QStringLiteral("{x}\\ y")},
        {"code page escapes", "{\\rtf1\\ansi caf\\'e9 \\'80\\'96}", QString::fromUtf8("café €–")},
        {"unicode with fallback", "{\\rtf1 \\u8364?x \\uc2\\u26085\\'93\\'fay}", QString::fromUtf8("€x 日y")},
        {"no fallback", "{\\rtf1\\uc0\\u233 x}", QString::fromUtf8("éx")},
        {"surrogate pair", "{\\rtf1 \\u-10179?\\u-8704?}", QString::fromUtf8("\xF0\x9F\x98\x80")},
        {"fallback ends with the group", "{\\rtf1{\\uc3\\u233}abc}", QString::fromUtf8("éabc")},
        {"named characters", "{\\rtf1 a\\emdash b\\bullet\\lquote q\\rquote\\ldblquote d\\rdblquote\\~x\\-y}",
         // (plain text shows the no-break space as a blank)
         QString::fromUtf8("a—b•‘q’“d” xy")},
        {"tables and colours hidden", "{\\rtf1{\\fonttbl{\\f0\\froman Times;}}{\\colortbl;\\red255\\green0\\blue0;}\\f0 Text}",
         QStringLiteral("Text")},
        {"unknown destinations", "{\\rtf1{\\*\\mystery secret}{\\info{\\title T}}{\\stylesheet{\\s0 Normal;}}Shown}",
         QStringLiteral("Shown")},
        {"unknown control words", "{\\rtf1\\foo12\\barbaz Text\\qux-3 }", QStringLiteral("Text")},
        {"field shows its result", "{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt Link}}}", QStringLiteral("Link")},
        {"binary data skipped", "{\\rtf1 a{\\pict\\bin4 }{\\}}b}", QStringLiteral("ab")},
        {"text after the document", "{\\rtf1 a}b}", QStringLiteral("a")},
        {"truncated in text", "{\\rtf1 Hello \\b bold", QStringLiteral("Hello bold")},
        {"truncated in escape", "{\\rtf1 x\\'4", QStringLiteral("x")},
        {"truncated after backslash", "{\\rtf1 x\\", QStringLiteral("x")},
        {"truncated in font table", "{\\rtf1{\\fonttbl{\\f0 Ari", QString()},
        {"bad hex escape", "{\\rtf1 a\\'zzb}", QStringLiteral("azzb")},
        {"huge parameters", "{\\rtf1\\fs99999999999999999999\\u99999999999999 x\\bin99999999999}", QStringLiteral("\uFFFD")},
    };
    // Each case goes through readText, so even the truncated and broken inputs must be accepted by
    // readRtf, not refused.
    for (const Case &c : cases)
        EXPECT_EQ(readText(c.rtf), c.text) << c.what;

    // Bytes that do not open with an RTF group are refused outright: readRtf returns false.
    QTextDocument doc;
    EXPECT_FALSE(readRtf("plain text", doc));
}

TEST(RtfReader, DeepNestingDoesNotExhaustAnything)
{
    // Two hundred thousand nested groups: a reader that used a call-stack frame per group could
    // run out of stack at this depth. All of them close before " after", so that text is read at
    // the outer level again.
    const QByteArray rtf = "{\\rtf1 " + QByteArray(200000, '{') + "deep" + QByteArray(200000, '}') + " after}";
    EXPECT_EQ(readText(rtf), QStringLiteral("deep after"));
}

TEST(RtfReader, CharacterAndParagraphFormatting)
{
    // The colour table opens with an empty entry, so \cf1 is the red and \cf2 the blue; \fs counts
    // half-points, so \fs24 is 12 points and \fs40 is 20.
    const QByteArray rtf =
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}{\\f1 Courier New;}}"
        "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
        "\\f0\\fs24 plain {\\b bold} {\\i italic} {\\ul under\\ulnone gone} {\\cf1 red} {\\cf2\\highlight1 blue} "
        "{\\f1\\fs40 big} {\\strike struck} {\\super sup} after\\par"
        "\\pard\\qc centered\\par\\pard\\qr\\li300 right\\par \\b heavy\\b0 light\\plain reset}";
    QTextDocument doc;
    ASSERT_TRUE(readRtf(rtf, doc));

    const QTextCharFormat plain = formatOf(doc, QStringLiteral("plain"));
    EXPECT_EQ(plain.fontWeight(), QFont::Normal);
    EXPECT_FALSE(plain.fontItalic());
    EXPECT_EQ(plain.fontFamilies().toStringList(), QStringList{QStringLiteral("Arial")});
    EXPECT_DOUBLE_EQ(plain.fontPointSize(), 12.0);

    EXPECT_EQ(formatOf(doc, QStringLiteral("bold")).fontWeight(), QFont::Bold);
    EXPECT_TRUE(formatOf(doc, QStringLiteral("italic")).fontItalic());
    EXPECT_TRUE(formatOf(doc, QStringLiteral("under")).fontUnderline());
    EXPECT_FALSE(formatOf(doc, QStringLiteral("gone")).fontUnderline());
    EXPECT_EQ(formatOf(doc, QStringLiteral("red")).foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(formatOf(doc, QStringLiteral("blue")).foreground().color(), QColor(0, 0, 255));
    EXPECT_EQ(formatOf(doc, QStringLiteral("blue")).background().color(), QColor(255, 0, 0));
    // Text with no \cf carries no foreground of its own, so the document's default colour shows.
    EXPECT_FALSE(formatOf(doc, QStringLiteral("plain")).hasProperty(QTextFormat::ForegroundBrush));
    const QTextCharFormat big = formatOf(doc, QStringLiteral("big"));
    EXPECT_EQ(big.fontFamilies().toStringList(), QStringList{QStringLiteral("Courier New")});
    EXPECT_DOUBLE_EQ(big.fontPointSize(), 20.0);
    EXPECT_TRUE(formatOf(doc, QStringLiteral("struck")).fontStrikeOut());
    EXPECT_EQ(formatOf(doc, QStringLiteral("sup")).verticalAlignment(), QTextCharFormat::AlignSuperScript);
    // A group's formatting ends with the group.
    EXPECT_EQ(formatOf(doc, QStringLiteral("after")).fontWeight(), QFont::Normal);
    EXPECT_EQ(formatOf(doc, QStringLiteral("heavy")).fontWeight(), QFont::Bold);
    EXPECT_EQ(formatOf(doc, QStringLiteral("light")).fontWeight(), QFont::Normal);
    // \plain drops the character formatting set before it, so "reset" keeps no explicit point size
    // although \fs24 was given at the start.
    EXPECT_FALSE(formatOf(doc, QStringLiteral("reset")).hasProperty(QTextFormat::FontPointSize));

    // Three \par breaks make four blocks; the last runs to the closing brace.
    EXPECT_EQ(doc.blockCount(), 4);
    EXPECT_EQ(doc.findBlockByNumber(0).blockFormat().alignment(), Qt::AlignLeft);
    EXPECT_EQ(doc.findBlockByNumber(1).blockFormat().alignment(), Qt::AlignHCenter);
    EXPECT_EQ(doc.findBlockByNumber(2).blockFormat().alignment(), Qt::AlignRight);
    EXPECT_DOUBLE_EQ(doc.findBlockByNumber(2).blockFormat().leftMargin(), 20.0);
    EXPECT_EQ(doc.findBlockByNumber(3).blockFormat().alignment(), Qt::AlignLeft);
}

TEST(RtfReader, WordProcessorFileShowsOnlyItsText)
{
    RichTextBox box;
    ASSERT_TRUE(box.loadFile(QStringLiteral(FIXTURE_DIR "/wordprocessor_sample.rtf")));
    const QString expected = QString::fromUtf8("Quarterly Notes\r\n"
                                               "The café opened on time – mostly. Prices in € and €.\r\n"
                                               "·\tFirst item with italic text\r\n"
                                               "·\tSecond item with red and underlined words\r\n"
                                               "See the web page for more.\r\n"
                                               "print \"Hello\";\r\n"
                                               "exit;\r\n");
    EXPECT_EQ(box.text(), expected);

    // One past the word's start, since the format read at the caret is that of the character
    // before it.
    box.setSelStart(box.text().indexOf(QStringLiteral("Quarterly")) + 1);
    EXPECT_EQ(box.textCursor().charFormat().fontWeight(), QFont::Bold);
    EXPECT_EQ(box.colorAt(box.text().indexOf(QStringLiteral("red"))), 0x0000FFu);
}

// Every prefix of a real file, and a few thousand damaged copies of it, read
// without a crash and never show a control word or a table entry.
TEST(RtfReader, BrokenInputNeverShowsMarkup)
{
    const QByteArray sample = fixture("wordprocessor_sample.rtf");
    ASSERT_FALSE(sample.isEmpty());
    // Prefixes start at five bytes; each one must still be accepted by readRtf through readText.
    for (qsizetype n = 5; n <= sample.size(); ++n) {
        const QString text = readText(sample.left(n));
        // A backslash in the text would be a control word that leaked through as characters.
        ASSERT_FALSE(text.contains(QLatin1Char('\\'))) << "prefix " << n << ": " << text.toStdString();
        // These two strings occur in the sample only as table entries, which must stay hidden at
        // every cut.
        ASSERT_FALSE(text.contains(QStringLiteral("Calibri"))) << "prefix " << n;
        ASSERT_FALSE(text.contains(QStringLiteral("Riched"))) << "prefix " << n;
    }

    // A fixed seed damages the same bytes on every run, so a failure repeats.
    QRandomGenerator random(20240611);
    for (int round = 0; round < 3000; ++round) {
        QByteArray damaged = sample;
        for (int k = 0; k < 4; ++k) {
            // Positions run from 5 to size-1: for a sample of 1000 bytes, bounded(995) gives
            // 0..994, plus 5; the first five bytes are never touched.
            const auto at = static_cast<qsizetype>(random.bounded(static_cast<int>(damaged.size() - 5))) + 5;
            static const char kBytes[] = "{}\\'*0u-9 \x80\xff";
            // sizeof counts the terminating zero byte, so subtracting one keeps picks among the
            // listed characters.
            damaged[at] = kBytes[random.bounded(static_cast<int>(sizeof kBytes - 1))];
        }
        QTextDocument doc;
        // The result is ignored: damaged input may be refused or read, and only returning without
        // a crash is checked.
        readRtf(damaged, doc); // must simply return
    }
}

} // namespace
