// The editor's command line, in real processes: the program itself for what
// it answers without a window, the driven editor for the file it opens.
#include "editor/session/Journal.h"
#include "editor/session/JournalFolder.h"
#include "editor/windows/MainWindow.h"

#include "EditorProcess.h"
#include "TestFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

struct ProgramRun
{
    int code = -1;
    QByteArray out;
    QByteArray err;
};

ProgramRun runProgram(const QStringList &arguments)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No display at all: what needs none must not ask for one.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(SCRIVEL3_BINARY), arguments);
    ProgramRun r;
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

TEST(CommandLine, HelpVersionAndWrongUse)
{
    const ProgramRun help = runProgram({QStringLiteral("--help")});
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(help.out.startsWith("Usage: scrivel3 [FILE]\n")) << help.out.toStdString();
    EXPECT_TRUE(help.err.isEmpty()) << help.err.toStdString();

    const ProgramRun version = runProgram({QStringLiteral("--version")});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, QByteArray("scrivel3 (Scrivel 3.5) 3.5.0\n"));

    struct Wrong
    {
        QStringList arguments;
        const char *says;
    };
    const Wrong wrong[] = {
        {{QStringLiteral("--frobnicate")}, "scrivel3: unknown option \"--frobnicate\"\n"},
        {{QStringLiteral("-x"), QStringLiteral("a.pl")}, "scrivel3: unknown option \"-x\"\n"},
        {{QStringLiteral("a.pl"), QStringLiteral("b.pl")}, "scrivel3: one file at a time: \"a.pl\" and \"b.pl\"\n"},
    };
    for (const Wrong &w : wrong) {
        const ProgramRun r = runProgram(w.arguments);
        EXPECT_EQ(r.code, 2) << w.says;
        EXPECT_TRUE(r.out.isEmpty()) << w.says;
        EXPECT_TRUE(r.err.startsWith(w.says)) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("Usage: scrivel3 [FILE]")) << w.says;
    }
}

class CommandLineFile : public ::testing::Test
{
protected:
    QJsonObject startedWith(const QStringList &arguments, const QString &cwd = QString())
    {
        Start how;
        how.arguments = arguments;
        how.workingDirectory = cwd.isEmpty() ? home.path() : cwd;
        // Each call replaces any editor from an earlier call, so in a loop the previous process is
        // killed by the Editor destructor before the next one starts.
        editor = std::make_unique<Editor>(home.path(), 100, QStringLiteral(JOURNAL_TEST_EDITOR), how);
        editor->waitReady();
        // A reply of "none" means no restore offer was shown, because this home has no left
        // journals.
        EXPECT_EQ(editor->ask(QStringLiteral("offer")), QStringLiteral("none"));
        // The reply to "sync" is ignored. It is asked only so that the following state request
        // comes after it.
        editor->ask(QStringLiteral("sync"));
        return editor->state();
    }
    QString path(const char *name) const { return home.filePath(QString::fromLatin1(name)); }

    QTemporaryDir home;
    std::unique_ptr<Editor> editor;
};

TEST_F(CommandLineFile, AScriptOrAPageOpensAsOpenDoes)
{
    // hello.pl has bare LF line ends and page.html already has CRLF. The expected texts below show
    // that LF becomes CRLF and that existing CRLF is not doubled.
    testfiles::writeFile(path("hello.pl"), "#!/usr/bin/perl\nprint \"hi\";\n");
    testfiles::writeFile(path("page.html"), "<html>\r\n<p>Hi</p>\r\n</html>\r\n");
    struct Case
    {
        QString given; // as typed, relative to the home
        QString full;
        const char *text;
    };
    // The first name is relative and is resolved against the working directory, which defaults to
    // the home. The second is already absolute. Both must end up as the same kind of full path in
    // "file".
    const Case cases[] = {
        {QStringLiteral("hello.pl"), path("hello.pl"), "#!/usr/bin/perl\r\nprint \"hi\";\r\n"},
        {path("page.html"), path("page.html"), "<html>\r\n<p>Hi</p>\r\n</html>\r\n"},
        // A file named like an option, after "--".
        {QStringLiteral("./hello.pl"), path("hello.pl"), "#!/usr/bin/perl\r\nprint \"hi\";\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.given.toStdString());
        // Each name follows "--", so it is never read as an option.
        const QJsonObject s = startedWith({QStringLiteral("--"), c.given});
        // The title is the open35 prefix followed by the full path in upper case, whether the name
        // was typed relative or absolute.
        EXPECT_EQ(s[QStringLiteral("title")].toString(), titles::open35 + c.full.toUpper());
        EXPECT_EQ(s[QStringLiteral("file")].toString(), c.full);
        EXPECT_EQ(s[QStringLiteral("script")].toString(), QString::fromLatin1(c.text));
        EXPECT_EQ(s[QStringLiteral("reported")].toString(), QString());
        // After the editor has ended, the state folder is checked for journals.
        editor->ask(QStringLiteral("run exit1"));
        ASSERT_TRUE(editor->ended());
        // Opened and left unchanged: nothing to keep.
        EXPECT_TRUE(QDir(home.filePath(QStringLiteral(".local/state/scrivel3"))).entryList({QStringLiteral("*.journal")}).isEmpty());
    }
}

TEST_F(CommandLineFile, ANewNameIsTheScriptsNameAndSaveCreatesIt)
{
    // The name does not exist yet. It still becomes the file, but the title uses the open30
    // prefix, not open35, and the script starts empty.
    const QJsonObject s = startedWith({QStringLiteral("new.pl")});
    EXPECT_EQ(s[QStringLiteral("title")].toString(), titles::open30 + path("new.pl").toUpper());
    EXPECT_EQ(s[QStringLiteral("file")].toString(), path("new.pl"));
    EXPECT_EQ(s[QStringLiteral("script")].toString(), QString());
    EXPECT_EQ(s[QStringLiteral("reported")].toString(), QString());
    // Naming a new file on the command line creates nothing until Save.
    EXPECT_FALSE(QFile::exists(path("new.pl")));
    editor->ask(QStringLiteral("type script print 1;"));
    editor->ask(QStringLiteral("save"));
    editor->ask(QStringLiteral("sync"));
    // Save writes the typed text with a CRLF appended: "print 1;" becomes "print 1;\r\n".
    EXPECT_EQ(testfiles::readAll(path("new.pl")), QByteArray("print 1;\r\n"));
}

TEST_F(CommandLineFile, WhatOpenRefusesIsRefusedWithTheSameMessage)
{
    // Both a named pipe and a folder carry a .pl name, so the check cannot rest on the extension.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe.pl")).constData(), 0600), 0);
    QDir().mkpath(path("folder.pl"));
    for (const char *name : {"pipe.pl", "folder.pl"}) {
        SCOPED_TRACE(name);
        const QJsonObject s = startedWith({QString::fromLatin1(name)});
        // A refused file leaves the editor at its start title with no file set.
        EXPECT_EQ(s[QStringLiteral("title")].toString(), titles::start);
        EXPECT_EQ(s[QStringLiteral("file")].toString(), QString());
        const QString reported = s[QStringLiteral("reported")].toString();
        // Only the start of the message is compared; it names the full path, not the name as
        // typed.
        EXPECT_TRUE(reported.startsWith(QStringLiteral("The file \"%1\" cannot be opened.").arg(path(name)))) << reported.toStdString();
        editor->ask(QStringLiteral("run exit1"));
        ASSERT_TRUE(editor->ended());
    }
}

// Left work is offered first; then the file opens, unless the offer put a
// script back, which the file never replaces.
TEST_F(CommandLineFile, TheRestoreOfferComesFirst)
{
    testfiles::writeFile(path("hello.pl"), "print 2;\n");
    const QString folder = home.filePath(QStringLiteral(".local/state/scrivel3"));
    // Runs twice, first answering No and then Yes. Each pass recreates the state folder with mode
    // 0700 and plants one journal, and the folder is removed at the end of the pass so the next
    // pass starts clean.
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        ASSERT_TRUE(QDir().mkpath(folder));
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        Journal left;
        left.saved = QDateTime::currentDateTimeUtc();
        left.script.present = true;
        left.script.text = QStringLiteral("left work");
        left.script.title = titles::start;
        // The journal holds an untitled script of "left work".
        ASSERT_TRUE(writeFileAtomically(folder + QStringLiteral("/session-9-left.journal"), encodeJournal(left)));

        Start how;
        how.arguments = QStringList{QStringLiteral("hello.pl")};
        how.workingDirectory = home.path();
        Editor e(home.path(), 100, QStringLiteral(JOURNAL_TEST_EDITOR), how);
        e.waitReady();
        // "left work" is 9 bytes, which is where the offer's "9 bytes" comes from. While the offer
        // is open the file has not been opened yet, so the title is still the start title.
        ASSERT_TRUE(e.ask(QStringLiteral("offer")).contains(QStringLiteral("Script: Untitled.pl, 9 bytes")));
        EXPECT_EQ(e.state()[QStringLiteral("title")].toString(), titles::start);
        e.ask(yes ? QStringLiteral("click Yes") : QStringLiteral("click No"));
        e.ask(QStringLiteral("sync"));
        const QJsonObject s = e.state();
        // After Yes, the restored script stays, the title remains the start title, and the
        // command-line file is reported as not opened.
        if (yes) {
            EXPECT_EQ(s[QStringLiteral("script")].toString(), QStringLiteral("left work"));
            EXPECT_EQ(s[QStringLiteral("title")].toString(), titles::start);
            EXPECT_TRUE(s[QStringLiteral("reported")].toString().startsWith(
                QStringLiteral("The file \"%1\" was not opened").arg(path("hello.pl"))));
        } else {
            // After No, hello.pl opens as it would with no offer, with its LF line ends turned
            // into CRLF.
            EXPECT_EQ(s[QStringLiteral("script")].toString(), QStringLiteral("print 2;\r\n"));
            EXPECT_EQ(s[QStringLiteral("title")].toString(), titles::open35 + path("hello.pl").toUpper());
        }
        // The editor is ended with Command44 before its state folder is deleted.
        e.ask(QStringLiteral("run Command44"));
        ASSERT_TRUE(e.ended());
        QDir(folder).removeRecursively();
    }
}

} // namespace
