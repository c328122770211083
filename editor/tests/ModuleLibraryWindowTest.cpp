// The module library window: load and save through its file dialog (answered
// by the test), the size limit, messages, and its life with the main window.
#include "editor/text/RichTextBox.h"
#include "editor/windows/MainWindow.h"
#include "editor/windows/ModuleLibraryWindow.h"
#include "editor/windows/ScriptFileCommands.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TestFiles.h"

namespace {

using testfiles::readAll;
using testfiles::writeFile;

// Each test opens the library once with ml1. The file dialog's questions and the reported messages
// are caught in the fixture's lists, so no real dialog or message box opens.
class ModuleLibrary : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        w = openLibrary("ml1");
    }
    // Runs the control, then takes the last visible ModuleLibraryWindow among the form's children,
    // or null if none is visible. The hooks are installed again on each call, since the command
    // may have created a new window.
    ModuleLibraryWindow *openLibrary(const char *control)
    {
        form.run(QString::fromLatin1(control));
        ModuleLibraryWindow *open = nullptr;
        for (ModuleLibraryWindow *c : form.findChildren<ModuleLibraryWindow *>())
            if (c->isVisible())
                open = c;
        if (open) {
            // The user's answers to the file dialog, and the messages shown.
            open->CMDialog1->ask = [this](PersistentFileDialog::Mode mode, const PersistentFileDialog &d) {
                // Records the mode and the dialog's FileName as it stood when asked, then hands
                // out the queued answers in order. An empty queue answers with an empty string,
                // that is, a cancel.
                asked.append({mode, d.FileName});
                return answers.isEmpty() ? QString() : answers.takeFirst();
            };
            open->CMDialog1->report = [this](const QString &m) { messages.append(m); };
        }
        return open;
    }
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

    struct Asked
    {
        PersistentFileDialog::Mode mode;
        QString initialName;
    };
    QTemporaryDir dir;
    MainWindow form;
    ModuleLibraryWindow *w = nullptr;
    QStringList answers; // an empty answer is a cancel
    QList<Asked> asked;
    QStringList messages;
};

TEST_F(ModuleLibrary, HasItsDesignedCaptionTextsAndFilter)
{
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Module Library"));
    EXPECT_EQ(w->Frame1->title(), QStringLiteral("Module"));
    EXPECT_EQ(w->Label1->text(),
              QStringLiteral("You can use the module by RightClick the Module Code Textbox and Selecting Copy. When you "
                             "finish press OK. Then in the Scrivel Perl Coding Window Select Paste."));
    EXPECT_EQ(w->Command1->text(), QStringLiteral("Load..."));
    EXPECT_EQ(w->Command2->text(), QStringLiteral("Save.."));
    EXPECT_EQ(w->Command3->text(), QStringLiteral("OK"));
    EXPECT_EQ(w->Command4->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(w->CMDialog1->nameFilters(), QStringList{QStringLiteral("Scrivel Modules (*.smx)")});
    EXPECT_TRUE(w->Text1->toPlainText().isEmpty());
}

TEST_F(ModuleLibrary, LoadsUpTo65000BytesAndRefusesOneMore)
{
    const QByteArray line = "print \"module\";\r\n"; // 17 bytes
    // 65000 / 17 = 3823 whole lines make 64991 bytes, and nine '#' pad the file to exactly 65000.
    QByteArray exact = line.repeated(65000 / 17);
    exact += QByteArray(65000 - exact.size(), '#');
    ASSERT_EQ(exact.size(), 65000);
    writeFile(path("exact.smx"), exact);
    writeFile(path("over.smx"), exact + "#");

    answers = {path("exact.smx")};
    w->Command1->click();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(w->moduleText().toLatin1(), exact);
    // 3823 CR LF breaks plus the last block holding the padding make 3824 blocks.
    EXPECT_EQ(w->Text1->document()->blockCount(), 65000 / 17 + 1); // CR LF is one line break

    answers = {path("over.smx")};
    w->Command1->click();
    // One byte over the limit gives the size message, and the text loaded before stays in place.
    EXPECT_EQ(messages, QStringList{QStringLiteral("The file is too large to open.")});
    EXPECT_EQ(w->moduleText().toLatin1(), exact);
}

TEST_F(ModuleLibrary, WhatIsNotAnOrdinaryFileIsNamedAndNotRead)
{
    // A pipe nobody writes to would block the window; a device never ends.
    w->Text1->setPlainText(QStringLiteral("keep"));
    for (const QString &target : testfiles::notOrdinaryFiles(dir.path())) {
        messages.clear();
        answers = {target};
        w->Command1->click();
        // Each target gives exactly one message, which names the path followed by a blank line,
        // and the text is not replaced.
        ASSERT_EQ(messages.size(), 1) << target.toStdString();
        EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Can't open file: ") + target + QStringLiteral("\n\n")))
            << messages[0].toStdString();
        EXPECT_EQ(w->Text1->toPlainText(), QStringLiteral("keep"));
    }
}

TEST_F(ModuleLibrary, MissingFileIsNamedAndCancelChangesNothing)
{
    w->Text1->setPlainText(QStringLiteral("keep"));
    // An empty answer cancels the load: no message and no change.
    answers = {QString()};
    w->Command1->click();
    EXPECT_TRUE(messages.isEmpty());

    answers = {path("missing.smx")};
    w->Command1->click();
    // A missing file's message is the prefix and the path alone, with nothing after it.
    EXPECT_EQ(messages, QStringList{QStringLiteral("Can't open file: ") + path("missing.smx")});
    EXPECT_EQ(w->Text1->toPlainText(), QStringLiteral("keep"));

    // Direct calls name the path exactly as given.
    messages.clear();
    w->LoadModuleFile(QStringLiteral("/no/such/dir/m.smx"));
    EXPECT_EQ(messages, QStringList{QStringLiteral("Can't open file: /no/such/dir/m.smx")});
}

TEST_F(ModuleLibrary, SaveAddsOneLineEndAndTheDialogKeepsTheLastPath)
{
    writeFile(path("a.smx"), "sub a {\r\n  1;\r\n}");
    answers = {path("a.smx")};
    w->Command1->click();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].mode, PersistentFileDialog::Mode::Open);

    answers = {path("b.smx")};
    w->Command2->click();
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[1].mode, PersistentFileDialog::Mode::Save);
    // The save dialog starts from the path that was last loaded.
    EXPECT_EQ(asked[1].initialName, path("a.smx")); // Save starts from the last path
    EXPECT_EQ(readAll(path("b.smx")), QByteArray("sub a {\r\n  1;\r\n}\r\n"));

    // Load clears the name first; reloading and saving adds one more CR LF.
    answers = {path("b.smx"), path("b.smx")};
    w->Command1->click();
    // Load empties the dialog's FileName before asking.
    EXPECT_EQ(asked[2].initialName, QString());
    w->Command2->click();
    // The loaded file already ended in CR LF, and saving appends another.
    EXPECT_EQ(readAll(path("b.smx")), QByteArray("sub a {\r\n  1;\r\n}\r\n\r\n"));

    // A cancelled save writes nothing.
    answers = {QString()};
    w->Command2->click();
    EXPECT_EQ(readAll(path("b.smx")), QByteArray("sub a {\r\n  1;\r\n}\r\n\r\n"));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ModuleLibrary, EveryLineBreakSurvivesLoadAndSaveAgainAndAgain)
{
    for (const testfiles::LineBreakCase &c : testfiles::lineBreakCases()) {
        writeFile(path("m.smx"), c.bytes);
        QByteArray expected = c.bytes;
        for (int round = 1; round <= 2; ++round) {
            answers = {path("m.smx"), path("m.smx")};
            w->Command1->click();
            w->Command2->click();
            // Each load and save round appends the case's closing bytes once more, so the expected
            // bytes grow every round.
            expected += c.closing;
            EXPECT_EQ(readAll(path("m.smx")), expected) << c.what << " round " << round;
        }
    }
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ModuleLibrary, AFailedSaveIsReportedWithTheFileName)
{
    // A folder path that runs through a regular file cannot be written, whoever runs the test.
    writeFile(path("plain"), "x");
    w->Text1->setPlainText(QStringLiteral("new module"));
    answers = {path("plain/m.smx")};
    w->Command2->click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(path("plain/m.smx"))) << messages[0].toStdString();
    // The save fails at the directory step, and the regular file in the path is left unchanged.
    EXPECT_EQ(readAll(path("plain")), QByteArray("x"));
}

TEST_F(ModuleLibrary, AFailedSaveKeepsTheOldFile)
{
    writeFile(path("old.smx"), "old module");
    // A folder nobody may write into; the superuser writes anywhere, so the
    // save then runs as an ordinary user.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    const bool asRoot = geteuid() == 0;
    w->Text1->setPlainText(QStringLiteral("new module"));
    answers = {path("old.smx")};
    if (asRoot) {
        // When the test runs as the superuser, the effective user id is switched for the save only
        // and switched back before any ASSERT that could end the test.
        ASSERT_EQ(seteuid(65534), 0);
    }
    w->Command2->click();
    if (asRoot) {
        ASSERT_EQ(seteuid(0), 0);
    }
    // Write permission comes back before the checks, so that a failing ASSERT does not leave a
    // directory the QTemporaryDir cannot remove.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(path("old.smx"))) << messages[0].toStdString();
    EXPECT_EQ(readAll(path("old.smx")), QByteArray("old module"));
}

TEST_F(ModuleLibrary, KeepsBytesThatAreNotValidText)
{
    // 0xE9 and 0xFF are not valid UTF-8. The copy must match the input byte for byte, plus the
    // appended CR LF.
    const QByteArray bytes("# caf\xe9 \xff\r\nprint;");
    writeFile(path("latin.smx"), bytes);
    answers = {path("latin.smx"), path("copy.smx")};
    w->Command1->click();
    w->Command2->click();
    EXPECT_EQ(readAll(path("copy.smx")), bytes + "\r\n");
}

TEST_F(ModuleLibrary, OkAndCancelDiscardTheTextAndOpeningAgainBringsTheSameWindow)
{
    w->Text1->setPlainText(QStringLiteral("typed"));
    // Command41 finds the open window and returns the same object, with its text kept.
    EXPECT_EQ(openLibrary("Command41"), w); // still open: brought forward with its text
    EXPECT_EQ(w->Text1->toPlainText(), QStringLiteral("typed"));

    w->Command3->click(); // OK
    EXPECT_FALSE(w->isVisible());
    // After OK, Command49 gives a new window with an empty text box.
    ModuleLibraryWindow *again = openLibrary("Command49");
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, w);
    EXPECT_TRUE(again->Text1->toPlainText().isEmpty());

    again->Text1->setPlainText(QStringLiteral("typed"));
    again->Command4->click(); // Cancel
    ModuleLibraryWindow *third = openLibrary("ml1");
    EXPECT_TRUE(third->Text1->toPlainText().isEmpty());
    // Neither OK nor Cancel writes into the script.
    EXPECT_EQ(form.RichTextBox1->text(), QString()); // the script was never touched
}

TEST_F(ModuleLibrary, EscapeKeepsTheWindowAndItsText)
{
    w->Text1->setPlainText(QStringLiteral("sub typed { 1 }"));
    // Escape neither in the text box nor on a button closes the window.
    QTest::keyClick(w->Text1, Qt::Key_Escape);
    QTest::keyClick(w->Command1, Qt::Key_Escape);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->Text1->toPlainText(), QStringLiteral("sub typed { 1 }"));
    w->close(); // the close box still closes it
    EXPECT_FALSE(w->isVisible());
}

TEST_F(ModuleLibrary, ACopiedPartOfTheModulePastesIntoTheScript)
{
    w->Text1->setPlainText(QStringLiteral("sub helper { 1 }"));
    QTextCursor c = w->Text1->textCursor();
    // In "sub helper { 1 }", positions 4 to 10 select "helper". Pasting it into "ab" at position 1
    // gives "ahelperb" through the shared application clipboard.
    c.setPosition(4);
    c.setPosition(10, QTextCursor::KeepAnchor);
    w->Text1->setTextCursor(c);
    w->Text1->copy();
    form.RichTextBox1->setText(QStringLiteral("ab"));
    form.RichTextBox1->setSelStart(1);
    form.run(QStringLiteral("paste1"));
    EXPECT_EQ(form.RichTextBox1->text(), QStringLiteral("ahelperb"));
}

} // namespace
