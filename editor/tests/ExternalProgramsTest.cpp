// Run Notepad, Run Wizard, Open Wizard and Download Wizards, with real child
// programs: small scripts written into a temporary folder that leave markers.
#include "editor/text/RichTextBox.h"
#include "editor/windows/AppIdentity.h"
#include "editor/windows/Documents.h"
#include "editor/windows/ExternalPrograms.h"
#include "editor/windows/MainWindow.h"
#include "editor/windows/ScriptFileCommands.h"
#include "editor/windows/WizardCommands.h"
#include "platform/desktop/Desktop.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "TestFiles.h"

#include <string>
#include <vector>

namespace {

using testfiles::readAll;
using testfiles::writeFile;

// A program that waits a moment, then writes its arguments into a marker.
QByteArray stubScript(const QString &marker, const char *delay = "0")
{
    return QStringLiteral("#!/bin/sh\nsleep %1\nprintf '%s|' \"$@\" > '%2.tmp'\nmv '%2.tmp' '%2'\n")
        .arg(QLatin1String(delay), marker)
        .toUtf8();
}

class ExternalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setEditorIdentity(*qobject_cast<QApplication *>(QCoreApplication::instance()));
        ASSERT_TRUE(dir.isValid());
        oldPath = qgetenv("PATH");
        wizardHooks().showMessage = [this](QWidget *, const QString &m) { messages << m; };
        wizardHooks().askOpenFile = [this](QWidget *, const WizardDialog &d) -> std::optional<QString> {
            asked.push_back(d);
            return answer;
        };
        platform::SetDocumentOpener([this](const std::string &target) {
            opened.push_back(target);
            return true;
        });
    }
    void TearDown() override
    {
        qputenv("PATH", oldPath);
        wizardHooks().showMessage = [](QWidget *, const QString &) {};
        wizardHooks().askOpenFile = [](QWidget *, const WizardDialog &) { return std::optional<QString>(); };
        platform::SetDocumentOpener({});
    }
    void run(const char *control) { form.run(QString::fromLatin1(control)); }
    QString path(const char *name) const { return dir.filePath(QLatin1String(name)); }

    QTemporaryDir dir;
    QByteArray oldPath;
    MainWindow form;
    QStringList messages;
    std::vector<WizardDialog> asked;
    std::optional<QString> answer;
    std::vector<std::string> opened;
};

// Run Notepad returns only after the program has ended: the marker the stub
// writes last is there the moment the command returns.
TEST_F(ExternalTest, RunNotepadWaitsForTheProgramToEnd)
{
    const QString bin = path("bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    const QString marker = path("notepad-ran");
    writeFile(bin + QStringLiteral("/notepad.exe"), stubScript(marker, "0.3"), true);
    qputenv("PATH", QFile::encodeName(bin) + ":/usr/bin:/bin");

    for (const char *control : {"Command43", "Command47"}) {
        QFile::remove(marker);
        run(control);
        EXPECT_TRUE(QFile::exists(marker)) << control;
    }
    RunAndWait(QStringLiteral("notepad.exe \"two words\" x"));
    EXPECT_EQ(readAll(marker), QByteArray("two words|x|"));

    // Nothing to start: returns at once, silently.
    qputenv("PATH", QFile::encodeName(path("empty")));
    RunAndWait(QStringLiteral("notepad.exe"));
    RunAndWait(QStringLiteral("no-such-program-here"));
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ExternalTest, RunWizardCancelTellsOnlyFromTheToolStrip)
{
    form.CurrentFileName = QStringLiteral("/tmp/script.pl");
    const QString title = form.windowTitle();

    run("Command48");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.at(0), QStringLiteral("You have selected cancel. No wizard will be ran."));

    run("Command42");
    run("wizard1");
    EXPECT_EQ(messages.size(), 1);

    // Each asked with the executables filter and entry 2, from its own dialog.
    ASSERT_EQ(asked.size(), 3u);
    for (const WizardDialog &d : asked) {
        EXPECT_EQ(d.Filter, QStringLiteral("Executables (*.EXE)|*.EXE"));
        EXPECT_EQ(d.FilterIndex, 2);
        EXPECT_EQ(d.nameFilters(), (QStringList{QStringLiteral("Executables (*.EXE)"), QStringLiteral("Programs (*)")}));
        EXPECT_EQ(d.selectedFilter(), 1); // entry 2: the programs of this system
    }
    EXPECT_EQ(form.windowTitle(), title);
    EXPECT_EQ(form.CurrentFileName, QStringLiteral("/tmp/script.pl"));
}

// The chosen path is one program, blanks and shell characters included; it
// starts without a shell and without waiting, and the dialog remembers it.
TEST_F(ExternalTest, RunWizardStartsTheChosenProgramAsOnePath)
{
    const QString marker = path("wizard-ran");
    const QString odd = path("my wizard; touch pwned $(touch pwned2)");
    writeFile(odd, stubScript(marker), true);
    form.RichTextBox1->setText(QStringLiteral("script"));
    const QString title = form.windowTitle();

    answer = odd;
    run("Command48");
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(marker); }, 10000));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_FALSE(QFile::exists(QDir::current().filePath(QStringLiteral("pwned"))));
    EXPECT_FALSE(QFile::exists(path("pwned2")));
    EXPECT_EQ(wizardDialogs(form).CommonDialog4.FileName, odd);
    EXPECT_EQ(form.RichTextBox1->text(), QStringLiteral("script"));
    EXPECT_EQ(form.windowTitle(), title);

    QFile::remove(marker);
    run("wizard1");
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(marker); }, 10000));
    EXPECT_EQ(wizardDialogs(form).CommonDialog3.FileName, odd);

    // A file that cannot run: the tool strip says so, the others stay quiet.
    answer = path("not-a-program.txt");
    writeFile(*answer, "text");
    run("Command42");
    EXPECT_TRUE(messages.isEmpty());
    run("Command48");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.at(0), wizardmessages::cancelled);
}

// Open Wizard on a titled script, then Save: the wizard file gets the text
// while the title still names the earlier file.
TEST_F(ExternalTest, OpenWizardThenSaveWritesIntoTheWizardFile)
{
    const QString script = path("earlier.pl");
    const QString wizard = path("helper.plw");
    writeFile(script, "print 1;\r\n");
    writeFile(wizard, "# wizard\r\nprint 2;");

    commonDialog1(form).ask = [&](PersistentFileDialog::Mode, const PersistentFileDialog &) { return script; };
    run("open1");
    const QString title = form.windowTitle();
    ASSERT_EQ(title, titles::open35 + script.toUpper());

    answer = std::nullopt;
    run("openwiz1"); // cancelled: nothing changes
    EXPECT_EQ(form.CurrentFileName, script);
    EXPECT_EQ(form.RichTextBox1->text(), QStringLiteral("print 1;\r\n"));

    answer = wizard;
    run("openwiz1");
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().Filter, QStringLiteral("Scrivel Wizards (*.plw)|*.plw"));
    EXPECT_EQ(asked.back().FilterIndex, 2);
    EXPECT_EQ(asked.back().nameFilters(), QStringList{QStringLiteral("Scrivel Wizards (*.plw)")});
    EXPECT_EQ(form.CurrentFileName, wizard);
    EXPECT_EQ(form.RichTextBox1->text(), QStringLiteral("# wizard\r\nprint 2;"));
    EXPECT_EQ(form.windowTitle(), title);

    form.RichTextBox1->setSelStart(form.RichTextBox1->text().size());
    form.RichTextBox1->setSelText(QStringLiteral(" # edited"));
    run("save1");
    EXPECT_EQ(readAll(wizard), QByteArray("# wizard\r\nprint 2; # edited\r\n"));
    EXPECT_EQ(readAll(script), QByteArray("print 1;\r\n"));
    EXPECT_EQ(form.windowTitle(), title);
}

TEST_F(ExternalTest, OpenWizardOnAnUntitledScriptKeepsItUntitled)
{
    const QString wizard = path("w.plw");
    writeFile(wizard, "wizard text");
    answer = wizard;
    run("openwiz1");
    EXPECT_TRUE(form.isUntitled());
    EXPECT_EQ(form.windowTitle(), titles::start);

    // Save still asks for a name.
    int saveAsked = 0;
    commonDialog1(form).ask = [&](PersistentFileDialog::Mode, const PersistentFileDialog &) {
        ++saveAsked;
        return QString();
    };
    run("save1");
    EXPECT_EQ(saveAsked, 1);
    EXPECT_EQ(readAll(wizard), QByteArray("wizard text"));

    // A wizard file that cannot be read leaves the text, but is now the name.
    form.RichTextBox1->setText(QStringLiteral("kept"));
    answer = path("missing.plw");
    run("openwiz1");
    EXPECT_EQ(form.RichTextBox1->text(), QStringLiteral("kept"));
    EXPECT_EQ(form.CurrentFileName, path("missing.plw"));
    EXPECT_TRUE(messages.isEmpty());

    // What is not an ordinary file is named in a message and read not at all.
    for (const QString &target : testfiles::notOrdinaryFiles(dir.path())) {
        messages.clear();
        answer = target;
        run("openwiz1");
        ASSERT_EQ(messages.size(), 1) << target.toStdString();
        EXPECT_TRUE(messages.first().contains(target)) << messages.first().toStdString();
        EXPECT_EQ(form.RichTextBox1->text(), QStringLiteral("kept"));
    }
}

TEST_F(ExternalTest, DownloadWizardsOpensTheMakersWizardPage)
{
    run("Command40");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(QString::fromStdString(opened[0]), documents::makerSite() + QStringLiteral("/scrivel/wizards.html"));
    EXPECT_TRUE(messages.isEmpty());

    platform::SetDocumentOpener([](const std::string &) { return false; });
    run("Command40");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.at(0), wizardmessages::noBrowser.arg(documents::wizardsPage()));
}

} // namespace
