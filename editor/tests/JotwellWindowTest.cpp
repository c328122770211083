// Jotwell: hidden keeps the note, closed loses it; both menu items open it.
#include "editor/windows/JotwellWindow.h"
#include "editor/windows/MainWindow.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class Jotwell : public ::testing::Test
{
protected:
    // Runs the control, then returns whichever Jotwell window is visible afterwards.
    JotwellWindow *open(const char *control)
    {
        form.run(QString::fromLatin1(control));
        return shown();
    }
    // A hidden window is skipped, so after Hide Jotwell this returns null even though the window
    // object still exists.
    JotwellWindow *shown()
    {
        for (JotwellWindow *w : form.findChildren<JotwellWindow *>())
            if (w->isVisible())
                return w;
        return nullptr;
    }
    MainWindow form;
};

TEST_F(Jotwell, HasItsDesignedCaptions)
{
    JotwellWindow *w = open("quick1");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Jotwell"));
    EXPECT_EQ(w->Command1->text(), QStringLiteral("Hide Jotwell"));
    EXPECT_EQ(w->Command2->text(), QStringLiteral("Clear"));
    EXPECT_EQ(w->Command3->text(), QStringLiteral("Close Jotwell"));
    EXPECT_TRUE(w->Text1->toPlainText().isEmpty());
}

TEST_F(Jotwell, HiddenKeepsTheNoteClosedLosesIt)
{
    struct Case
    {
        const char *opener;
        const char *reopener;
    };
    // The three pairs cover each menu item reopening a window first opened by the other, and
    // reopening by the same item.
    for (const Case &c : {Case{"quick1", "qp1"}, Case{"qp1", "quick1"}, Case{"qp1", "qp1"}}) {
        JotwellWindow *w = open(c.opener);
        ASSERT_NE(w, nullptr);
        QTest::keyClicks(w->Text1, QStringLiteral("call Bob"));
        w->Command1->click(); // Hide Jotwell
        EXPECT_EQ(shown(), nullptr);
        // Reopening after Hide returns the same object with its typed text intact.
        EXPECT_EQ(open(c.reopener), w) << c.opener << " then " << c.reopener;
        EXPECT_EQ(w->Text1->toPlainText(), QStringLiteral("call Bob"));

        // Opening while shown only brings it forward.
        EXPECT_EQ(open(c.opener), w);

        w->Command3->click(); // Close Jotwell
        EXPECT_EQ(shown(), nullptr);
        JotwellWindow *fresh = open(c.reopener);
        ASSERT_NE(fresh, nullptr);
        // After Close Jotwell, a different object appears with an empty note.
        EXPECT_NE(fresh, w);
        EXPECT_TRUE(fresh->Text1->toPlainText().isEmpty());
        fresh->close(); // the close box loses the note too
        // Events are processed so the close box's close completes before the next case opens the
        // window again.
        QApplication::processEvents();
    }
}

TEST_F(Jotwell, ClearEmptiesTheNoteAndEscapeDoesNotLoseIt)
{
    JotwellWindow *w = open("qp1");
    w->Text1->setPlainText(QStringLiteral("line one\nline two"));
    // Escape neither hides the window nor clears the note; only Clear below empties it, and the
    // window stays visible.
    QTest::keyClick(w->Text1, Qt::Key_Escape);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->Text1->toPlainText(), QStringLiteral("line one\nline two"));
    w->Command2->click();
    EXPECT_TRUE(w->Text1->toPlainText().isEmpty());
    EXPECT_TRUE(w->isVisible());
}

} // namespace
