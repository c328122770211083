// The tag scan: which characters turn red, on the editor's own surface and on
// any other implementation of the surface interface, and Command8.
#include "editor/text/RichTextBox.h"
#include "editor/text/TagScan.h"
#include "editor/windows/MainWindow.h"

#include <QAbstractButton>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr quint32 kBlue = 0xFF0000;

// A surface without a document behind it: the scan must work through the
// interface alone. Colours are kept per character.
class PlainSurface : public RichTextSurface
{
public:
    QString content;
    std::vector<quint32> colour;
    int start = 0;
    int length = 0;

    QString text() const override { return content; }
    void setText(const QString &plain) override
    {
        content = plain;
        colour.assign(size_t(plain.size()), kBlue);
        start = length = 0;
    }
    int selStart() const override { return start; }
    int selLength() const override { return length; }
    void setSelStart(int s) override
    {
        start = qBound(0, s, int(content.size()));
        length = 0;
    }
    void setSelLength(int l) override { length = qBound(0, l, int(content.size()) - start); }
    QString selText() const override { return content.mid(start, length); }
    void setSelText(const QString &) override {}
    void setSelColor(quint32 bgr) override
    {
        for (int i = start; i < start + length; ++i)
            colour[size_t(i)] = bgr;
    }
    QString selRtf() const override { return {}; }
    void setSelRtf(const QString &) override {}
    bool loadFile(const QString &) override { return false; }
    void refresh() override {}
};

// Text, and under it R where the character must end up red.
struct TagCase
{
    const char *text;
    const char *red;
};

const TagCase kCases[] = {
    {"", ""},
    {"no tags at all", "              "},
    {"a <b> c <d> e", "  RRR   RRR  "},
    {"<a<b>", "RRRRR"},
    {"x > y", "     "},
    {"<>", "RR"},
    {"ab <c", "   RR"},
    {"ab<", "  R"},
    {"<p>text</p>", "RRR    RRRR"},
    {"a>b<c>d>e", "   RRR   "},
    {"<a\r\nb> c\r\n<d", "RRRRRR    RR"},
    {"x <y\r\n", "  RRRR"},
    {"<<>>", "RRR "},
};

// Every character starts blue, so "keeps its colour" is visible. The editor's
// surface keeps a line break as one separator whose colour reads as that of its
// neighbours, so breaks are checked only where each character has its own.
void expectColours(const TagCase &c, const std::function<quint32(int)> &colourAt, bool checkBreaks)
{
    const QString text = QString::fromLatin1(c.text);
    for (int i = 0; i < text.size(); ++i) {
        if (!checkBreaks && (text[i] == QLatin1Char('\r') || text[i] == QLatin1Char('\n')))
            continue;
        const quint32 want = c.red[i] == 'R' ? colors::red : kBlue;
        EXPECT_EQ(colourAt(i), want) << "\"" << c.text << "\" at " << i;
    }
}

TEST(TagScan, ColoursExactlyTheTagsOnTheEditorSurface)
{
    for (const TagCase &c : kCases) {
        RichTextBox box;
        box.setText(QString::fromLatin1(c.text));
        box.selectAll();
        box.setSelColor(kBlue);
        box.setSelStart(1);
        box.setSelLength(2);
        HighlightTags(box);
        expectColours(c, [&box](int i) { return box.colorAt(i); }, false);
        EXPECT_EQ(box.text(), QString::fromLatin1(c.text)) << "the scan never changes the text";
    }
}

TEST(TagScan, ColoursExactlyTheTagsThroughTheInterfaceAlone)
{
    for (const TagCase &c : kCases) {
        PlainSurface s;
        s.setText(QString::fromLatin1(c.text));
        s.setSelStart(1);
        s.setSelLength(2);
        HighlightTags(s);
        expectColours(c, [&s](int i) { return s.colour[size_t(i)]; }, true);
        EXPECT_EQ(s.selStart(), qMin(1, int(s.content.size()))) << "the user's selection comes back";
        EXPECT_EQ(s.selLength(), qMin(2, int(s.content.size()) - s.selStart()));
    }
}

TEST(TagScan, RedIsNeverTurnedBack)
{
    RichTextBox box;
    box.setText(QStringLiteral("a <b> c"));
    HighlightTags(box);
    // The ">" goes: "<b" was a tag and stays red; a new scan runs from "<" to the end.
    box.setSelStart(4);
    box.setSelLength(1);
    box.setSelText(QString());
    ASSERT_EQ(box.text(), QStringLiteral("a <b c"));
    HighlightTags(box);
    const quint32 plain = box.colorAt(0);
    EXPECT_NE(plain, colors::red);
    EXPECT_EQ(box.colorAt(1), plain);
    for (int i = 2; i < 6; ++i)
        EXPECT_EQ(box.colorAt(i), colors::red) << i;
}

TEST(TagScan, TagsBeyondTheOld16BitLimitAreColoured)
{
    // Lines of text, so offsets include CR LF pairs; tags well past 32767.
    QString text;
    std::vector<int> tagStarts;
    while (text.size() < 70000) {
        text += QStringLiteral("some words ");
        tagStarts.push_back(int(text.size()));
        text += QStringLiteral("<td>\r\n");
    }
    RichTextBox box;
    box.setText(text);
    HighlightTags(box);
    for (int p : {tagStarts.front(), tagStarts[tagStarts.size() / 2], tagStarts.back()}) {
        ASSERT_GT(tagStarts.back(), 65536);
        for (int i = p; i < p + 4; ++i)
            EXPECT_EQ(box.colorAt(i), colors::red) << i;
        EXPECT_NE(box.colorAt(p - 1), colors::red) << p - 1;
        EXPECT_NE(box.colorAt(p + 6), colors::red) << p + 6;
    }
}

TEST(TagScan, FindTagsListsEachTagOnce)
{
    const auto tags = FindTags(QStringLiteral("<a> b <c"));
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0].start, 0);
    EXPECT_EQ(tags[0].length, 3);
    EXPECT_EQ(tags[1].start, 6);
    EXPECT_EQ(tags[1].length, 2);
}

TEST(RefreshSyntaxHighlighting, SelectionTurnsBlackThenTagsTurnRed)
{
    MainWindow form;
    RichTextBox &rtb = *form.RichTextBox1;
    rtb.setText(QStringLiteral("word <b>x</b> tail"));
    rtb.selectAll();
    rtb.setSelColor(kBlue);
    // The user has "word" selected and clicks the button.
    rtb.setSelStart(0);
    rtb.setSelLength(4);
    form.button(QStringLiteral("Command8"))->click();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(rtb.colorAt(i), colors::black) << i;
    EXPECT_EQ(rtb.colorAt(4), kBlue);
    for (int i : {5, 6, 7, 9, 10, 11, 12})
        EXPECT_EQ(rtb.colorAt(i), colors::red) << i;
    EXPECT_EQ(rtb.colorAt(8), kBlue);
    EXPECT_EQ(rtb.colorAt(14), kBlue);
    EXPECT_EQ(rtb.selStart(), 0);
    EXPECT_EQ(rtb.selLength(), 4);
}

TEST(RefreshSyntaxHighlighting, WithoutTagsOnlyTheSelectionTurnsBlack)
{
    MainWindow form;
    RichTextBox &rtb = *form.RichTextBox1;
    rtb.setText(QStringLiteral("one two"));
    rtb.selectAll();
    rtb.setSelColor(kBlue);
    rtb.setSelStart(4);
    rtb.setSelLength(3);
    form.run(QStringLiteral("Command8"));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(rtb.colorAt(i), kBlue) << i;
    for (int i = 4; i < 7; ++i)
        EXPECT_EQ(rtb.colorAt(i), colors::black) << i;
}

} // namespace
