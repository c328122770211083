// The snippet items of the main window: the table against the designed texts,
// and both insertion rules driven through the real buttons and menu items.
#include "editor/authoring/Snippets.h"
#include "editor/text/RichTextBox.h"
#include "editor/windows/MainWindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// The length is stated apart from the text so that the count catches escapes; for example, "\\n;"
// is a backslash, n and a semicolon, 3 characters.
struct Expected
{
    // How the item inserts its text; an item whose table text is null inserts Text1's text.
    const char *text; // as inserted
    int length;
};

// Snippet texts and lengths as designed, keyed by control.
const std::map<std::string, Expected> kExpected = {
    {"Command11", {"\\n;", 3}}, {"Command12", {"sub", 3}}, {"Command13", {"if (", 4}}, {"Command14", {"exit;", 5}},
    {"Command15", {"#", 1}}, {"Command16", {"for", 3}}, {"Command17", {"if", 2}}, {"Command18", {"#!", 2}},
    {"Command19", {");", 2}}, {"Command20", {"\",", 2}}, {"Command22", {"EndHdr;", 7}}, {"Command23", {"<STDIN>;", 8}},
    {"Command21", {"chomp", 5}}, {"Command24", {"print", 5}}, {"Command25", {"sort", 4}}, {"Command26", {"reverse", 7}},
    {"Command27", {"join", 4}}, {"Command28", {"foreach", 7}}, {"Command29", {"<html><head><title>", 19}},
    {"Command32", {"<h1>", 4}}, {"Command30", {"<body bgcolor=\"> + Enter + Enter", 32}}, {"Command33", {"<h2>", 4}},
    {"Command31", {"<a href=\">\r\n", 12}}, {"Command34", {"<p>", 3}},
    {"endhdr", {"EndHdr;", 7}}, {"chomp", {"chomp", 5}}, {"stdin1", {"<STDIN>;", 8}}, {"print3", {"print", 5}},
    {"sort1", {"sort", 4}}, {"join1", {"join", 4}}, {"recerse1", {"reverse", 7}}, {"foreach1", {"foreach", 7}},
    {"n1", {"\\n;", 3}}, {"sub1", {"sub", 3}}, {"if1", {"if (", 4}}, {"exit3", {"exit;", 5}}, {"number1", {"#", 1}},
    {"numbermark", {"#!", 2}}, {"co1", {");", 2}}, {"co2m1", {"\",", 2}}, {"hhead", {"<h1>", 4}},
    {"bgcolor", {"<body bgcolor=\"> + Enter + Enter", 32}}, {"href", {"<a href=\">", 10}}, {"h1", {"<h1>", 4}},
    {"h2", {"<h2>", 4}}, {"p", {"<p>", 3}},
};

// The menu items that append at the end (rule E); every other menu item and every button inserts
// by rule S.
const std::map<std::string, InsertRule> kRuleE = {
    {"chomp", InsertRule::E}, {"co1", InsertRule::E}, {"co2m1", InsertRule::E}, {"bgcolor", InsertRule::E}};

QString expectedText(const char *control)
{
    // at() throws for a control missing from kExpected.
    return QString::fromUtf8(kExpected.at(control).text);
}

void click(MainWindow &form, const char *control)
{
    // Tries a button first and falls back to the menu item of that name.
    if (QAbstractButton *b = form.button(QString::fromLatin1(control)))
        b->click();
    else
        form.menuItem(QString::fromLatin1(control))->trigger();
}

TEST(Snippets, TableHoldsEveryItemWithItsDesignedTextAndRule)
{
    // 24 buttons plus 22 menu items give the 46 entries of kExpected.
    ASSERT_EQ(snippetButtons().size(), 24u);
    ASSERT_EQ(snippetMenuItems().size(), 22u);
    MainWindow form;
    for (const SnippetButton &s : snippetButtons()) {
        const Expected &e = kExpected.at(s.control);
        // A null text means the item inserts the hidden Text1's text, which is the quote and comma
        // that Command20 and co2m1 expect.
        const QString text = s.text ? QString::fromUtf8(s.text) : form.Text1->text();
        EXPECT_EQ(text, QString::fromUtf8(e.text)) << s.control;
        EXPECT_EQ(text.size(), e.length) << s.control;
        QAbstractButton *b = form.button(QString::fromLatin1(s.control));
        ASSERT_NE(b, nullptr) << s.control;
        EXPECT_EQ(b->text(), QString::fromUtf8(s.caption));
        EXPECT_EQ(b->toolTip(), QString::fromUtf8(s.tooltip));
    }
    for (const SnippetMenuItem &s : snippetMenuItems()) {
        const Expected &e = kExpected.at(s.control);
        const QString text = s.text ? QString::fromUtf8(s.text) : form.Text1->text();
        EXPECT_EQ(text, QString::fromUtf8(e.text)) << s.control;
        EXPECT_EQ(text.size(), e.length) << s.control;
        // Menu items missing from kRuleE must use rule S.
        EXPECT_EQ(s.rule, kRuleE.count(s.control) ? InsertRule::E : InsertRule::S) << s.control;
        QAction *a = form.menuItem(QString::fromLatin1(s.control));
        ASSERT_NE(a, nullptr) << s.control;
        EXPECT_EQ(a->text(), QString::fromUtf8(s.caption));
        EXPECT_EQ(a->shortcut(), QKeySequence(QString::fromLatin1(s.shortcut))) << s.control;
        // Each menu item must sit in the submenu that its table entry names.
        EXPECT_EQ(form.menu(QString::fromLatin1(s.submenu))->actions().contains(a), true) << s.control;
    }
}

TEST(Snippets, HiddenText1IsLockedAndNeverShown)
{
    MainWindow form;
    form.show();
    EXPECT_FALSE(form.Text1->isVisible());
    EXPECT_TRUE(form.Text1->isReadOnly());
    // The quote-comma text that the items with a null text insert.
    EXPECT_EQ(form.Text1->text(), QStringLiteral("\","));
}

// Every item of both families, on a script "abc" with "b" selected.
TEST(Snippets, EveryItemInsertsByItsRule)
{
    std::vector<std::pair<std::string, InsertRule>> items;
    for (const SnippetButton &s : snippetButtons())
        items.emplace_back(s.control, InsertRule::S);
    for (const SnippetMenuItem &s : snippetMenuItems())
        items.emplace_back(s.control, s.rule);

    // Each item gets a fresh form with "abc" and "b" selected, so no insertion affects the next.
    for (const auto &[control, rule] : items) {
        MainWindow form;
        RichTextBox &rtb = *form.RichTextBox1;
        rtb.setText(QStringLiteral("abc"));
        rtb.setSelStart(1);
        rtb.setSelLength(1);
        click(form, control.c_str());
        const QString t = expectedText(control.c_str());
        if (rule == InsertRule::S) {
            // Rule S puts the text after the selection, keeping it. For example, Command12 gives
            // "absubc" with the caret at 2 + 3 = 5.
            EXPECT_EQ(rtb.text(), QStringLiteral("ab") + t + QStringLiteral("c")) << control;
            EXPECT_EQ(rtb.selStart(), 2 + t.size()) << control;
        } else {
            // Rule E appends at the end whatever the selection, so the caret ends at 3 plus the
            // text's length.
            EXPECT_EQ(rtb.text(), QStringLiteral("abc") + t) << control;
            EXPECT_EQ(rtb.selStart(), 3 + t.size()) << control;
        }
        EXPECT_EQ(rtb.selLength(), 0) << control;
        // Inserting a snippet leaves the window title as it was at start.
        EXPECT_EQ(form.windowTitle(), titles::start) << control;
    }
}

TEST(Snippets, DesignedCases)
{
    MainWindow form;
    RichTextBox &rtb = *form.RichTextBox1;

    // Empty script, Command31: 12 characters, caret at the end on line two.
    click(form, "Command31");
    // The text ends in CRLF, so the caret at 12 lies on the second block, number 1.
    EXPECT_EQ(rtb.text(), QStringLiteral("<a href=\">\r\n"));
    EXPECT_EQ(rtb.selStart(), 12);
    EXPECT_EQ(rtb.textCursor().blockNumber(), 1);

    // Two clicks on Command12 give subsub.
    rtb.setText(QString());
    click(form, "Command12");
    click(form, "Command12");
    // The first insert leaves the caret after "sub" with nothing selected, so the second one
    // follows it.
    EXPECT_EQ(rtb.text(), QStringLiteral("subsub"));

    // Command30 puts its 32 characters on the current line, no break after.
    rtb.setText(QStringLiteral("x\r\ny"));
    rtb.setSelStart(1);
    click(form, "Command30");
    // The words " + Enter + Enter" are inserted literally, so no line break is added and y stays
    // on the next line.
    EXPECT_EQ(rtb.text(), QStringLiteral("x<body bgcolor=\"> + Enter + Enter\r\ny"));
}

TEST(Snippets, RuleEAppendsAtTheEndAndDropsTagColours)
{
    MainWindow form;
    RichTextBox &rtb = *form.RichTextBox1;
    const QString script = QStringLiteral("<html>\r\nprint \"hi\";\r\n</html>");
    rtb.setText(script);
    rtb.setSelStart(0);
    rtb.setSelLength(6);
    // Colours "<html>" red so the test can see that rule E removes tag colours.
    rtb.setSelColor(colors::red);
    rtb.setSelStart(10); // caret in the middle
    // chomp is rule E: it goes to the end even though the caret is at 10.
    click(form, "chomp");
    EXPECT_EQ(rtb.text(), script + QStringLiteral("chomp"));
    EXPECT_NE(rtb.colorAt(0), colors::red);
    EXPECT_EQ(rtb.selStart(), script.size() + 5);
}

TEST(Snippets, ButtonClickLeavesFocusOnTheButton)
{
    MainWindow form;
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.RichTextBox1->setFocus();
    QAbstractButton *b = form.button(QStringLiteral("Command12"));
    // A real mouse click, so that focus handling can be seen.
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_EQ(form.RichTextBox1->text(), QStringLiteral("sub"));
    // After the click, focus stays on the button and does not go back to the text box.
    EXPECT_EQ(QApplication::focusWidget(), b);
}

} // namespace
