// Which windows hold work, in the real windows of one editor: what the
// journal keeps for each, and what a restore puts back.
#include "editor/authoring/TagwellWindow.h"
#include "editor/session/JournalFolder.h"
#include "editor/text/RichTextBox.h"
#include "editor/ui/SingleWindow.h"
#include "editor/windows/JotwellWindow.h"
#include "editor/windows/MainWindow.h"
#include "editor/windows/ScriptFileCommands.h"
#include "editor/windows/SessionJournal.h"

#include "TestFiles.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Reschedules itself every 20 ms until a message box is modal, then stores its text through text
// and clicks the chosen button. text must still be alive when the box finally appears.
void answer(QMessageBox::StandardButton which, QString *text)
{
    QTimer::singleShot(20, [which, text] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            answer(which, text);
            return;
        }
        *text = box->text();
        box->button(which)->click();
    });
}

// One scenario: act drives the windows, and script, note and page hold the text the journal should
// keep for each part. A null pointer means that part holds no work, and a journal should exist
// only if at least one of them is non-null.
struct Case
{
    const char *name;
    std::function<void(MainWindow &, const QString &dir)> act;
    const char *script; // nullptr: no script part
    const char *note;
    const char *page;
};

void typeInto(QWidget *w, const char *text)
{
    // keyClicks sends one key event per character, so the widget sees real typing, not a set text.
    QTest::keyClicks(w, QString::fromUtf8(text));
}

TEST(SessionJournal, WhichWindowsHoldWork)
{
    // The opened file uses CRLF; the "file opened, then typed" case expects the x before it,
    // because the caret starts at 0.
    const QString file = QStringLiteral("print 1;\r\n");
    const Case cases[] = {
        {"nothing typed", [](MainWindow &, const QString &) {}, nullptr, nullptr, nullptr},
        {"script typed", [](MainWindow &f, const QString &) { typeInto(f.RichTextBox1, "abc"); }, "abc", nullptr, nullptr},
        {"script typed and removed again",
         [](MainWindow &f, const QString &) {
             // Typing a character and removing it leaves no work, so no journal is expected.
             typeInto(f.RichTextBox1, "a");
             QTest::keyClick(f.RichTextBox1, Qt::Key_Backspace);
         },
         nullptr, nullptr, nullptr},
        {"file opened, unchanged",
         [](MainWindow &f, const QString &dir) {
             // Replaces the file dialog's question with a fixed answer, so open1 opens a.pl
             // without showing a dialog.
             commonDialog1(f).ask = [dir](auto, auto &) { return dir + QStringLiteral("/a.pl"); };
             f.run(QStringLiteral("open1"));
         },
         nullptr, nullptr, nullptr},
        {"file opened, then typed",
         [](MainWindow &f, const QString &dir) {
             commonDialog1(f).ask = [dir](auto, auto &) { return dir + QStringLiteral("/a.pl"); };
             f.run(QStringLiteral("open1"));
             typeInto(f.RichTextBox1, "x");
         },
         "xprint 1;\r\n", nullptr, nullptr},
        {"note in a hidden Jotwell",
         [](MainWindow &f, const QString &) {
             JotwellWindow *j = JotwellWindow::open(f);
             typeInto(j->Text1, "n");
             // Command1 hides the window but keeps the note, so the note is journaled.
             j->Command1->click();
         },
         nullptr, "n", nullptr},
        {"note in a closed Jotwell",
         [](MainWindow &f, const QString &) {
             JotwellWindow *j = JotwellWindow::open(f);
             typeInto(j->Text1, "n");
             // Command3 closes the window, and then the note is not journaled.
             j->Command3->click();
         },
         nullptr, nullptr, nullptr},
        {"page typed in Tagwell",
         [](MainWindow &f, const QString &) { typeInto(TagwellWindow::open(f)->RchVisible, "<b>"); }, nullptr, nullptr,
         "<b>"},
        {"page saved in Tagwell",
         [](MainWindow &f, const QString &dir) {
             TagwellWindow *t = TagwellWindow::open(f);
             typeInto(t->RchVisible, "<b>");
             // The save dialog answers p.html; once saved, the page no longer counts as work.
             t->CommonDialog2->ask = [dir](auto, auto &) { return dir + QStringLiteral("/p.html"); };
             t->button(QStringLiteral("Command2"))->click();
         },
         nullptr, nullptr, nullptr},
        {"all three",
         [](MainWindow &f, const QString &) {
             typeInto(f.RichTextBox1, "s");
             typeInto(JotwellWindow::open(f)->Text1, "n");
             typeInto(TagwellWindow::open(f)->RchVisible, "p");
         },
         "s", "n", "p"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, with the journal in its state subfolder.
        QTemporaryDir dir;
        testfiles::writeFile(dir.filePath(QStringLiteral("a.pl")), file.toLatin1());
        const QString folder = dir.filePath(QStringLiteral("state"));
        {
            // The first editor is destroyed at the end of this block, before the second one reads
            // the same folder.
            MainWindow form;
            SessionJournal journal(form, folder);
            ASSERT_TRUE(journal.isActive());
            c.act(form, dir.path());
            // Writes at once and waits until the write has finished, so the file can be read right
            // away.
            journal.writeNow();
            journal.waitIdle();
            const std::optional<Journal> j = readJournal(journal.journalPath());
            // A journal file exists exactly when some part holds work.
            ASSERT_EQ(j.has_value(), c.script || c.note || c.page);
            // continue also skips the restore half below for this case.
            if (!j)
                continue;
            // QString::fromUtf8 of a null pointer gives an empty string, so null expectations
            // compare as empty text.
            EXPECT_EQ(j->script.present, c.script != nullptr);
            EXPECT_EQ(j->script.text, QString::fromUtf8(c.script));
            EXPECT_EQ(j->note.text, QString::fromUtf8(c.note));
            EXPECT_EQ(j->page.text, QString::fromUtf8(c.page));
        }

        // The next editor puts the same work back into the same windows.
        MainWindow form;
        SessionJournal journal(form, folder);
        QString asked;
        const bool work = c.script || c.note || c.page;
        // The answer is set up before show(), because the restore offer appears once the window is
        // shown.
        if (work)
            answer(QMessageBox::Yes, &asked);
        form.show();
        // The offer counts as Done once it has been answered and the work put back.
        ASSERT_TRUE(QTest::qWaitFor([&] { return journal.offerState() == SessionJournal::Offer::Done; }, 5000));
        // The offer's text names the script only when a script part was saved.
        EXPECT_EQ(asked.contains(QStringLiteral("Script: ")), c.script != nullptr) << asked.toStdString();
        EXPECT_EQ(form.RichTextBox1->text(), c.script ? QString::fromUtf8(c.script) : QString());
        JotwellWindow *jot = openSingleWindow<JotwellWindow>(form);
        // openSingleWindow gives the existing window or null; it must be open and visible exactly
        // when a note was restored.
        EXPECT_EQ(jot != nullptr && jot->isVisible(), c.note != nullptr);
        if (jot && c.note) {
            EXPECT_EQ(jot->Text1->toPlainText(), QString::fromUtf8(c.note));
        }
        TagwellWindow *tag = openSingleWindow<TagwellWindow>(form);
        // The same rule holds for Tagwell and the page.
        EXPECT_EQ(tag != nullptr && tag->isVisible(), c.page != nullptr);
        if (tag && c.page) {
            EXPECT_EQ(tag->RchVisible->text(), QString::fromUtf8(c.page));
        }
        EXPECT_EQ(asked.isEmpty(), !work);
    }
}

} // namespace
