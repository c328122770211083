// Find: the Find Next walk on the main editing surface and the "Search..."
// window driven from the keyboard.
#include "editor/text/FindEngine.h"
#include "editor/text/RichTextBox.h"
#include "editor/windows/FindWindow.h"
#include "editor/windows/MainWindow.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <vector>

namespace {

struct Step
{
    int start;
    int length;
};

struct WalkCase
{
    const char *name;
    const char *text;
    int caret;
    const char *search;
    std::vector<Step> steps; // selection after each click
};

TEST(FindNext, WalksForwardThroughOccurrencesAndReturnsToTheStart)
{
    const WalkCase cases[] = {
        // The occurrence at the selection start is skipped, also after the return to 0.
        {"abcabc", "abcabc", 0, "abc", {{3, 3}, {0, 0}, {3, 3}}},
        // Overlapping occurrences each get their turn.
        {"aaaa", "aaaa", 0, "aa", {{1, 2}, {2, 2}, {0, 0}}},
        {"case matters", "abc", 0, "ABC", {{0, 0}}},
        {"from the middle", "xyxyxy", 3, "xy", {{4, 2}, {0, 0}, {2, 2}}},
        // The empty text steps one character right until the last one.
        {"empty search text", "abc", 0, "", {{1, 0}, {2, 0}, {0, 0}, {1, 0}}},
        {"empty script", "", 0, "a", {{0, 0}}},
        {"empty script, empty search", "", 0, "", {{0, 0}}},
        // A line end counts as two characters.
        {"across lines", "ab\r\nab\r\nab", 0, "ab", {{4, 2}, {8, 2}, {0, 0}}},
        {"search for a line end", "a\r\nb\r\nc", 0, "\r\n", {{1, 2}, {4, 2}, {0, 0}}},
        {"caret at the very end", "abab", 4, "ab", {{0, 0}, {2, 2}}},
    };
    RichTextBox box;
    for (const WalkCase &c : cases) {
        box.setText(QString::fromLatin1(c.text));
        box.setSelStart(c.caret);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            FindNext(box, QString::fromLatin1(c.search));
            EXPECT_EQ(box.selStart(), c.steps[i].start) << c.name << ", click " << i + 1;
            EXPECT_EQ(box.selLength(), c.steps[i].length) << c.name << ", click " << i + 1;
        }
    }
}

TEST(FindNext, StartsFromTheSelectionStartNotItsEnd)
{
    RichTextBox box;
    box.setText(QStringLiteral("abab ab"));
    box.setSelStart(0);
    box.setSelLength(7); // everything selected: the search still starts at 1
    FindNext(box, QStringLiteral("ab"));
    EXPECT_EQ(box.selStart(), 2);
    EXPECT_EQ(box.selLength(), 2);
}

TEST(FindNext, KeepsOffsetsRightWithNoBreakSpacesAndBreaksInsideParagraphs)
{
    RichTextBox box;
    // A no-break space is not a blank.
    box.setText(QStringLiteral("a\u00a0b a b"));
    box.setSelStart(0);
    FindNext(box, QStringLiteral("a b"));
    EXPECT_EQ(box.selStart(), 4);
    EXPECT_EQ(box.selLength(), 3);
    FindNext(box, QStringLiteral("a\u00a0b"));
    EXPECT_EQ(box.selStart(), 0);
    EXPECT_EQ(box.selLength(), 0);

    // Rich text with a line break inside a paragraph still counts it as CR LF.
    box.setText(QString());
    box.setSelRtf(QStringLiteral("<p>one<br>two</p><p>two</p>"));
    ASSERT_EQ(box.text(), QStringLiteral("one\r\ntwo\r\ntwo"));
    box.setSelStart(0);
    FindNext(box, QStringLiteral("two"));
    EXPECT_EQ(box.selStart(), 5);
    EXPECT_EQ(box.selText(), QStringLiteral("two"));
    FindNext(box, QStringLiteral("two"));
    EXPECT_EQ(box.selStart(), 10);
}

TEST(FindNext, WorksBeyondSixteenBitPositions)
{
    RichTextBox box;
    QString text(70000, QLatin1Char('x'));
    text += QStringLiteral("needle");
    box.setText(text);
    box.setSelStart(40000);
    FindNext(box, QStringLiteral("needle"));
    EXPECT_EQ(box.selStart(), 70000);
    EXPECT_EQ(box.selLength(), 6);
    EXPECT_EQ(box.selText(), QStringLiteral("needle"));
}

class FindWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        form.show();
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        rtb().setFocus();
    }
    RichTextBox &rtb() { return *form.RichTextBox1; }
    QList<FindWindow *> openForms()
    {
        QList<FindWindow *> open;
        for (FindWindow *w : form.findChildren<FindWindow *>())
            if (w->isVisible())
                open.append(w);
        return open;
    }

    MainWindow form;
};

TEST_F(FindWindowTest, F5TypeAndEnterSelectTheNextOccurrenceThenCtrlXCutsIt)
{
    rtb().setText(QStringLiteral("abXabY"));
    rtb().setSelStart(0);
    QTest::keyClick(&rtb(), Qt::Key_F5);
    ASSERT_EQ(openForms().size(), 1);
    FindWindow *w = openForms().first();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Search..."));
    EXPECT_EQ(w->parent(), &form);
    EXPECT_TRUE(w->cmdFindNext->isDefault());
    EXPECT_EQ(w->cmdFindNext->text(), QStringLiteral("Find Next"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == w->txtSearch; }, 2000));

    QTest::keyClicks(w->txtSearch, QStringLiteral("ab"));
    QTest::keyClick(w->txtSearch, Qt::Key_Return);
    EXPECT_EQ(rtb().selStart(), 3);
    EXPECT_EQ(rtb().selLength(), 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == &rtb(); }, 2000));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(rtb().text(), QStringLiteral("abXY"));

    // The focus stays in the script: Enter now types a line break there.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(rtb().text(), QStringLiteral("abX\r\nY"));
}

TEST_F(FindWindowTest, SearchTextIsTakenFromTheSelectionOnlyWhenTheWindowIsCreated)
{
    rtb().setText(QStringLiteral("print join"));
    rtb().setSelStart(0);
    rtb().setSelLength(5);
    form.run(QStringLiteral("find1"));
    ASSERT_EQ(openForms().size(), 1);
    FindWindow *first = openForms().first();
    EXPECT_EQ(first->txtSearch->text(), QStringLiteral("print"));

    // Open again with another word selected: same window, same text.
    rtb().setSelStart(6);
    rtb().setSelLength(4);
    form.run(QStringLiteral("Command7"));
    ASSERT_EQ(openForms().size(), 1);
    EXPECT_EQ(openForms().first(), first);
    EXPECT_EQ(first->txtSearch->text(), QStringLiteral("print"));

    // Closed through its title bar, it is made anew from the selection.
    first->close();
    form.run(QStringLiteral("Command7"));
    ASSERT_EQ(openForms().size(), 1);
    EXPECT_NE(openForms().first(), first);
    EXPECT_EQ(openForms().first()->txtSearch->text(), QStringLiteral("join"));
    // And a further opening finds that new one, not the closed one.
    FindWindow *second = openForms().first();
    form.run(QStringLiteral("find1"));
    EXPECT_EQ(openForms(), QList<FindWindow *>{second});

    // Nothing selected: an empty search field.
    second->close();
    rtb().setSelStart(0);
    form.run(QStringLiteral("find1"));
    ASSERT_EQ(openForms().size(), 1);
    EXPECT_EQ(openForms().first()->txtSearch->text(), QString());
}

TEST_F(FindWindowTest, FindNextReadsTheScriptAsItIsAtTheClick)
{
    rtb().setText(QStringLiteral("one two"));
    form.run(QStringLiteral("find1"));
    FindWindow *w = openForms().first();
    w->txtSearch->setText(QStringLiteral("two"));
    rtb().setText(QStringLiteral("two one two"));
    rtb().setSelStart(0);
    w->cmdFindNext->click();
    EXPECT_EQ(rtb().selStart(), 8);
    EXPECT_EQ(rtb().selText(), QStringLiteral("two"));
}

} // namespace
