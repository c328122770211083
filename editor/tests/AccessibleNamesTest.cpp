// What a screen reader hears: every window announced as a window or dialog,
// every control that takes input announced by name.
#include "EveryWindow.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace {

// Returns what Qt's accessibility layer would give a screen reader for the object. An object
// without an accessibility interface yields an empty string, so it counts as unnamed instead of
// crashing the test.
QString accessibleText(QObject *o, QAccessible::Text t)
{
    QAccessibleInterface *i = QAccessible::queryAccessibleInterface(o);
    return i ? i->text(t) : QString();
}

QString nameOf(QObject *o)
{
    return accessibleText(o, QAccessible::Name);
}

// qobject_cast also matches subclasses, so check boxes, radio buttons and tool buttons count
// through QAbstractButton. Labels, frames and other display-only widgets are never required to
// have a name.
bool takesInput(const QWidget *w)
{
    return qobject_cast<const QAbstractButton *>(w) || qobject_cast<const QLineEdit *>(w) ||
           qobject_cast<const QPlainTextEdit *>(w) || qobject_cast<const QTextEdit *>(w) ||
           qobject_cast<const QComboBox *>(w) || qobject_cast<const QAbstractSpinBox *>(w);
}

TEST(AccessibleNames, EveryWindowIsAnnouncedAsAWindowAndEveryControlByName)
{
    everywindow::EveryWindow all;
    const QList<QWidget *> windows = everywindow::EveryWindow::windows();
    // EXPECT rather than ASSERT, so every window that was found is still checked when the count is
    // off.
    EXPECT_EQ(windows.size(), 16);
    for (QWidget *w : windows) {
        QAccessibleInterface *i = QAccessible::queryAccessibleInterface(w);
        // A window without an interface stops the test here, because role() below would
        // dereference null.
        ASSERT_NE(i, nullptr);
        EXPECT_TRUE(i->role() == QAccessible::Window || i->role() == QAccessible::Dialog)
            << qPrintable(w->objectName()) << " is announced with role " << i->role();
        for (QWidget *c : w->findChildren<QWidget *>()) {
            // isVisibleTo(w) judges visibility as if w were shown, so the windows need not be on
            // screen. Controls placed directly in a scroll area are left out. parentWidget() is
            // never null here because c is a descendant of w.
            if (!c->isVisibleTo(w) || !takesInput(c) || c->parentWidget()->inherits("QAbstractScrollArea"))
                continue;
            // trimmed() makes a name of only spaces count as missing. The message names the
            // window, the control and its class, for example "Form3/Text1 QLineEdit".
            EXPECT_FALSE(nameOf(c).trimmed().isEmpty())
                << qPrintable(w->objectName() + QLatin1Char('/') + c->objectName() + QLatin1Char(' ') +
                              QString::fromLatin1(c->metaObject()->className()))
                << " has no name";
        }
    }
}

TEST(AccessibleNames, ToolStripButtonsAreNamedByTheirFunction)
{
    everywindow::EveryWindow all;
    // Each row gives the tool button's object name and the exact name it must announce.
    // describedToo marks buttons that must also carry a description.
    const struct
    {
        const char *control;
        const char *name;
        bool describedToo;
    } rows[] = {
        {"Command1", "New", false},          {"Command2", "Open", false},        {"Command3", "Save", false},
        {"Command10", "Print", false},       {"Command45", "Print Preview", false}, {"Command4", "Cut", true},
        {"Command5", "Copy", true},          {"Command6", "Paste", true},        {"Command7", "Find", true},
        {"Command48", "Run Wizard", false},  {"Command49", "Module Library", false}, {"Command47", "Run Notepad", false},
        {"Command46", "Help", false},
    };
    for (const auto &row : rows) {
        QAbstractButton *b = all.form.button(QString::fromLatin1(row.control));
        ASSERT_NE(b, nullptr) << row.control;
        EXPECT_EQ(nameOf(b), QString::fromLatin1(row.name)) << row.control;
        if (row.describedToo) {
            // Qt falls back to the tooltip when a widget has no description, so an empty tooltip
            // proves that the description checked next is set on the button itself.
            EXPECT_TRUE(b->toolTip().isEmpty()) << row.control;
            EXPECT_FALSE(accessibleText(b, QAccessible::Description).isEmpty()) << row.control;
        }
    }
}

TEST(AccessibleNames, TextFieldsAreNamedByTheLabelBesideThem)
{
    everywindow::EveryWindow all;
    const struct
    {
        const char *window;
        const char *field;
        const char *name;
    } rows[] = {
        {"Form3", "Text1", "Site Name:"},
        {"Form4", "Text1", "Please Insert the text below that you want as comments."},
        {"Form5", "Text1", "Please type the text that you would like in the print statement."},
        {"Form2", "Text1", "Custom Header"},
        {"Form6", "Text1", "Custom"},
        {"SearchForm", "txtSearch", "Find:"},
        {"Form7", "Text1", "Module:"},
    };
    for (const auto &row : rows) {
        QWidget *window = nullptr;
        // Only the last window with a matching name is kept. If none matches, window stays null
        // and the ASSERT below ends the test.
        for (QWidget *w : everywindow::EveryWindow::windows())
            if (w->objectName() == QLatin1String(row.window))
                window = w;
        ASSERT_NE(window, nullptr) << row.window;
        // Several windows have a field named Text1, so the recursive search is limited to the one
        // window.
        auto *field = window->findChild<QWidget *>(QString::fromLatin1(row.field));
        ASSERT_NE(field, nullptr) << row.window;
        EXPECT_EQ(nameOf(field), QString::fromLatin1(row.name)) << row.window;
    }
}

} // namespace
