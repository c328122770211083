// Unsaved work across real editor processes: typed, then ended by Exit, a
// signal or SIGKILL, and offered back by the next process in the same home.
#include "editor/session/JournalFolder.h"

#include "EditorProcess.h"
#include "TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether process pid holds a flock on the file, as /proc/locks tells it;
// asking by trying the lock would take it away from the process.
bool lockedBy(const QString &path, qint64 pid)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    const QString inode = QStringLiteral(":%1 ").arg(quint64(st.st_ino));
    for (const QByteArray &line : testfiles::readAll(QStringLiteral("/proc/locks")).split('\n')) {
        const QString l = QString::fromLatin1(line);
        if (l.contains(QStringLiteral("FLOCK")) && l.contains(QStringLiteral(" %1 ").arg(pid)) && l.contains(inode))
            return true;
    }
    return false;
}

class UnsavedWork : public ::testing::Test
{
protected:
    QString folder() const { return home.path() + QStringLiteral("/.local/state/scrivel3"); }
    QStringList journals() const
    {
        return QDir(folder()).entryList({QStringLiteral("*.journal")}, QDir::Files);
    }
    // The one journal of the folder, once it holds what is asked for.
    std::optional<Journal> waitForJournal(const std::function<bool(const Journal &)> &holds)
    {
        std::optional<Journal> found;
        (void)QTest::qWaitFor([&] {
            for (const QString &name : journals())
                if (auto j = readJournal(folder() + QLatin1Char('/') + name); j && holds(*j))
                    found = j;
            return found.has_value();
        }, 10000);
        return found;
    }

    QTemporaryDir home;
};

TEST_F(UnsavedWork, KilledAfterTheDebounceAllThreeWindowsComeBack)
{
    const QString script = home.filePath(QStringLiteral("kept.pl"));
    {
        Editor e(home.path(), 100);
        e.waitReady();
        ASSERT_EQ(e.ask(QStringLiteral("offer")), QStringLiteral("none"));
        e.ask(QStringLiteral("type script print 1;"));
        e.ask(QStringLiteral("saveas ") + script);
        e.ask(QStringLiteral("type script \\nprint 2;"));
        e.ask(QStringLiteral("type note call Bob"));
        e.ask(QStringLiteral("type page <p>Hi</p>"));
        // Nothing but the debounce writes it: the process is killed outright.
        ASSERT_TRUE(waitForJournal([](const Journal &j) {
            return j.script.text.endsWith(QStringLiteral("print 2;")) && j.note.present && j.page.present;
        }));
        e.signal(SIGKILL);
        ASSERT_TRUE(e.ended());
    }

    Editor e(home.path(), 100);
    e.waitReady();
    const QString box = e.ask(QStringLiteral("offer"));
    EXPECT_TRUE(box.startsWith(QStringLiteral("box Scrivel 3.5|"))) << box.toStdString();
    EXPECT_TRUE(box.contains(QDir::toNativeSeparators(script))) << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("Jotwell note: 8 bytes"))) << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("Tagwell page: 9 bytes"))) << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("Do you want to restore it?"))) << box.toStdString();
    EXPECT_FALSE(box.contains(QStringLiteral("changed on disk"))) << box.toStdString();
    ASSERT_EQ(e.ask(QStringLiteral("click Yes")), QStringLiteral("ok"));

    const QJsonObject s = e.state();
    EXPECT_EQ(s[QStringLiteral("script")].toString(), QStringLiteral("print 1;\r\nprint 2;"));
    EXPECT_EQ(s[QStringLiteral("title")].toString(), QStringLiteral("Norvane Scrivel 3.0 - ") + script.toUpper());
    EXPECT_EQ(s[QStringLiteral("file")].toString(), script);
    EXPECT_EQ(s[QStringLiteral("note")].toString(), QStringLiteral("call Bob"));
    EXPECT_EQ(s[QStringLiteral("page")].toString(), QStringLiteral("<p>Hi</p>"));

    // The work now lives in this process's journal only.
    e.ask(QStringLiteral("sync"));
    const QStringList left = journals();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(readJournal(folder() + QLatin1Char('/') + left.front())->note.text, QStringLiteral("call Bob"));
    EXPECT_FALSE(JournalLock::claim(folder() + QLatin1Char('/') + left.front().section(QLatin1Char('.'), 0, 0) + QStringLiteral(".lock")));
}

// Every way the program ends writes what was typed, even long before the
// debounce would, and the process still ends at once without a question.
class EndingsKeepTheWork : public UnsavedWork, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(EndingsKeepTheWork, TheJournalHoldsTheScript)
{
    const QString how = QString::fromLatin1(GetParam());
    Editor e(home.path(), 600000);
    e.waitReady();
    e.ask(QStringLiteral("type script my $x = 1;"));
    if (how == QLatin1String("SIGTERM"))
        e.signal(SIGTERM);
    else if (how == QLatin1String("SIGHUP"))
        e.signal(SIGHUP);
    else if (how == QLatin1String("SIGINT"))
        e.signal(SIGINT);
    else if (how == QLatin1String("close"))
        e.ask(QStringLiteral("close"));
    else
        e.ask(QStringLiteral("run ") + how);
    int code = -1;
    ASSERT_TRUE(e.ended(&code));
    EXPECT_EQ(code, 0);
    const QStringList left = journals();
    ASSERT_EQ(left.size(), 1);
    const std::optional<Journal> j = readJournal(folder() + QLatin1Char('/') + left.front());
    ASSERT_TRUE(j);
    EXPECT_EQ(j->script.text, QStringLiteral("my $x = 1;"));
    EXPECT_EQ(j->script.title, QStringLiteral("Norvane Scrivel 3.5 - Untitled.pl"));
    EXPECT_FALSE(j->note.present);
}

INSTANTIATE_TEST_SUITE_P(Ways, EndingsKeepTheWork, ::testing::Values("exit1", "Command44", "close", "SIGTERM", "SIGHUP", "SIGINT"));

TEST_F(UnsavedWork, NoDiscardsTheWorkAndAnEmptyEndLeavesNothing)
{
    {
        Editor e(home.path(), 600000);
        e.waitReady();
        e.ask(QStringLiteral("type script lost"));
        e.ask(QStringLiteral("run exit1"));
        ASSERT_TRUE(e.ended());
    }
    Editor e(home.path(), 100);
    e.waitReady();
    ASSERT_TRUE(e.ask(QStringLiteral("offer")).contains(QStringLiteral("Script: Untitled.pl, 4 bytes")));
    e.ask(QStringLiteral("click No"));
    EXPECT_EQ(e.state()[QStringLiteral("script")].toString(), QString());
    e.ask(QStringLiteral("run Command44"));
    ASSERT_TRUE(e.ended());
    // Neither the discarded journal nor this session's lock is left.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(UnsavedWork, SaveRemovesTheScriptFromTheJournal)
{
    Editor e(home.path(), 100);
    e.waitReady();
    e.ask(QStringLiteral("type script print 3;"));
    e.ask(QStringLiteral("type note keep"));
    ASSERT_TRUE(waitForJournal([](const Journal &j) { return j.script.present && j.note.present; }));
    e.ask(QStringLiteral("saveas ") + home.filePath(QStringLiteral("saved.pl")));
    e.ask(QStringLiteral("sync"));
    std::optional<Journal> j = readJournal(folder() + QLatin1Char('/') + journals().value(0));
    ASSERT_TRUE(j);
    EXPECT_FALSE(j->script.present);
    EXPECT_EQ(j->note.text, QStringLiteral("keep"));
}

TEST_F(UnsavedWork, AnUnreadableJournalIsKeptAsideAndTheStartGoesOn)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    const QByteArray garbage("scrivel3 journal 1\nsaved 2024-01-01T00:00:00.000Z\nscript.text utf8 999\nshort");
    testfiles::writeFile(folder() + QStringLiteral("/session-1-dead.journal"), garbage);

    Editor e(home.path(), 100);
    e.waitReady();
    const QString box = e.ask(QStringLiteral("offer"));
    const QStringList aside = QDir(folder()).entryList({QStringLiteral("session-1-dead.journal.unreadable-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    // Named in the offer, never set aside unseen.
    EXPECT_TRUE(box.startsWith(QStringLiteral("box Scrivel 3.5|A journal from "))) << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral(" could not be read; it was kept as %1/%2.").arg(folder(), aside.front())))
        << box.toStdString();
    EXPECT_EQ(e.ask(QStringLiteral("click OK")), QStringLiteral("ok"));
    EXPECT_EQ(testfiles::readAll(folder() + QLatin1Char('/') + aside.front()), garbage);
    EXPECT_FALSE(QFile::exists(folder() + QStringLiteral("/session-1-dead.journal")));
}

TEST_F(UnsavedWork, TwoEditorsKeepTheirOwnJournals)
{
    auto first = std::make_unique<Editor>(home.path(), 100);
    first->waitReady();
    first->ask(QStringLiteral("type script first"));
    ASSERT_TRUE(waitForJournal([](const Journal &j) { return j.script.text == QLatin1String("first"); }));

    {
        // The first one's work is live: not offered to the second.
        Editor second(home.path(), 100);
        second.waitReady();
        EXPECT_EQ(second.ask(QStringLiteral("offer")), QStringLiteral("none"));
        second.ask(QStringLiteral("type script second"));
        ASSERT_TRUE(waitForJournal([](const Journal &j) { return j.script.text == QLatin1String("second"); }));
        EXPECT_EQ(journals().size(), 2);
        first->signal(SIGKILL);
        ASSERT_TRUE(first->ended());
        first.reset();
        second.ask(QStringLiteral("run exit1"));
        ASSERT_TRUE(second.ended());
    }

    // Both have ended now: the newest is offered, the other waits its turn.
    Editor third(home.path(), 100);
    third.waitReady();
    EXPECT_TRUE(third.ask(QStringLiteral("offer")).contains(QStringLiteral("Script: Untitled.pl, 6 bytes")));
    third.ask(QStringLiteral("click No"));
    third.ask(QStringLiteral("run exit1"));
    ASSERT_TRUE(third.ended());
    ASSERT_EQ(journals().size(), 1);
    EXPECT_EQ(readJournal(folder() + QLatin1Char('/') + journals().front())->script.text, QStringLiteral("first"));
}

// The program itself: asking about left work, a SIGTERM ends it at once and
// the work stays for the next start.
TEST_F(UnsavedWork, TheProgramEndsOnSigtermWhileAskingAndKeepsTheWork)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    Journal left;
    left.saved = QDateTime::currentDateTimeUtc();
    left.script.present = true;
    left.script.text = QStringLiteral("print 4;");
    left.script.title = QStringLiteral("Norvane Scrivel 3.5 - Untitled.pl");
    const QString path = folder() + QStringLiteral("/session-2-ended.journal");
    ASSERT_TRUE(writeFileAtomically(path, encodeJournal(left)));

    Editor e(home.path(), 100, QStringLiteral(SCRIVEL3_BINARY));
    // The question is up once the program holds the left journal's lock.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lockedBy(folder() + QStringLiteral("/session-2-ended.lock"), e.p.processId()); }, 15000));
    e.signal(SIGTERM);
    int code = -1;
    ASSERT_TRUE(e.ended(&code));
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(readJournal(path));
    EXPECT_EQ(readJournal(path)->script.text, QStringLiteral("print 4;"));
    // The program's own session left nothing behind.
    EXPECT_EQ(QDir(folder()).entryList({QStringLiteral("session-*")}, QDir::Files),
              QStringList({QStringLiteral("session-2-ended.journal"), QStringLiteral("session-2-ended.lock")}));
}

// The folder, owner and mode of every entry under path, and its files' bytes.
QStringList snapshot(const QString &path)
{
    QStringList out;
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QStringList entries{path};
    while (it.hasNext())
        entries << it.next();
    for (const QString &e : entries) {
        struct stat st {};
        ::lstat(QFile::encodeName(e).constData(), &st);
        out << QStringLiteral("%1 %2 %3 %4").arg(e).arg(st.st_uid).arg(st.st_mode, 0, 8).arg(QString::fromLatin1(testfiles::readAll(e).toHex()));
    }
    return out;
}

// A state folder that is not the user's own (another user's, or a link to
// one) is never changed or written: the journal goes to the private fallback,
// and the user is told once. Without a fallback the work is not kept, and
// the window says so.
TEST_F(UnsavedWork, AForeignStateFolderIsNeverTouched)
{
    const uid_t stranger = 54321;
    for (const bool link : {false, true}) {
        for (const bool fallback : {true, false}) {
            SCOPED_TRACE(std::string(link ? "a link to another user's folder" : "another user's folder") +
                         (fallback ? ", with a fallback" : ", without a fallback"));
            QTemporaryDir home;
            const QString state = home.filePath(QStringLiteral(".local/state/scrivel3"));
            const QString theirs = link ? home.filePath(QStringLiteral("theirs")) : state;
            ASSERT_TRUE(QDir().mkpath(theirs));
            testfiles::writeFile(theirs + QStringLiteral("/their-file"), "theirs");
            ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), stranger, stranger), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(theirs).constData(), 0755), 0);
            if (link) {
                ASSERT_TRUE(QDir().mkpath(QFileInfo(state).path()));
                ASSERT_EQ(::symlink(QFile::encodeName(theirs).constData(), QFile::encodeName(state).constData()), 0);
            }
            const QStringList before = snapshot(home.path());
            QTemporaryDir runtime;
            ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);

            {
                Start how;
                if (fallback)
                    how.runtimeDir = runtime.path();
                Editor e(home.path(), 100, QStringLiteral(JOURNAL_TEST_EDITOR), how);
                e.waitReady();
                e.ask(QStringLiteral("type script print 5;"));
                if (fallback) {
                    const QString told = e.waitFor(QStringLiteral("told journalFallback"));
                    EXPECT_TRUE(told.contains(runtime.path() + QStringLiteral("/scrivel3"))) << told.toStdString();
                    const QString own = QString::fromLatin1(QFile::encodeName(state));
                    EXPECT_TRUE(told.contains(link ? own + QStringLiteral(" is a symbolic link") : own + QStringLiteral(" belongs to another user")))
                        << told.toStdString();
                    const QString kept = runtime.path() + QStringLiteral("/scrivel3");
                    ASSERT_TRUE(QTest::qWaitFor([&] {
                        for (const QString &n : QDir(kept).entryList({QStringLiteral("*.journal")}, QDir::Files))
                            if (auto j = readJournal(kept + QLatin1Char('/') + n); j && j->script.text == QLatin1String("print 5;"))
                                return true;
                        return false;
                    }, 15000));
                    const QJsonObject s = e.state();
                    EXPECT_EQ(s[QStringLiteral("shown")].toString(), s[QStringLiteral("title")].toString());
                    // Kept: Exit asks nothing.
                    e.ask(QStringLiteral("run exit1"));
                    ASSERT_TRUE(e.ended());
                } else {
                    const QString told = e.waitFor(QStringLiteral("told journalNotKept"));
                    EXPECT_TRUE(told.startsWith(QStringLiteral("Unsaved work is not kept: "))) << told.toStdString();
                    const QJsonObject s = e.state();
                    EXPECT_EQ(s[QStringLiteral("title")].toString(), QStringLiteral("Norvane Scrivel 3.5 - Untitled.pl"));
                    EXPECT_EQ(s[QStringLiteral("shown")].toString(), QStringLiteral("Norvane Scrivel 3.5 - Untitled.pl (not kept)"));
                    e.ask(QStringLiteral("run exit1"));
                    const QString box = e.ask(QStringLiteral("box"));
                    EXPECT_TRUE(box.startsWith(QStringLiteral("saveChanges|Save changes?|The script Untitled.pl has changes that are not kept: ")))
                        << box.toStdString();
                    e.ask(QStringLiteral("click No"));
                    ASSERT_TRUE(e.ended());
                }
            }
            EXPECT_EQ(snapshot(home.path()), before);
        }
    }
}

// A journal that cannot be written, on a file system that is full or past the
// file size limit: the title and a message say so, and Exit, the close box
// and closing Jotwell ask "Save changes?" until it can be written again.
TEST_F(UnsavedWork, AJournalThatCannotBeWrittenIsSaidAndEndingAsks)
{
    const QString script = home.filePath(QStringLiteral("target.pl"));
    Start limited;
    limited.fileSizeLimit = 1;
    limited.runtimeDir = home.filePath(QStringLiteral("runtime"));
    Editor e(home.path(), 100, QStringLiteral(JOURNAL_TEST_EDITOR), limited);
    e.waitReady();
    e.ask(QStringLiteral("type script print 6;"));
    const QString told = e.waitFor(QStringLiteral("told journalNotKept"));
    EXPECT_TRUE(told.contains(QString::fromLocal8Bit(std::strerror(EFBIG)))) << told.toStdString();
    EXPECT_TRUE(e.state()[QStringLiteral("shown")].toString().endsWith(QStringLiteral(" (not kept)")));

    // Jotwell's note: closing it asks; Cancel keeps it open with its note.
    e.ask(QStringLiteral("type note call Ann"));
    e.ask(QStringLiteral("close note"));
    EXPECT_TRUE(e.ask(QStringLiteral("box")).startsWith(QStringLiteral("saveChanges|Save changes?|The Jotwell note has changes")));
    e.ask(QStringLiteral("click Cancel"));
    EXPECT_EQ(e.state()[QStringLiteral("note")].toString(), QStringLiteral("call Ann"));

    // Exit and the close box: Cancel goes on, with the work.
    for (const char *how : {"run exit1", "run Command44", "close"}) {
        e.ask(QString::fromLatin1(how));
        EXPECT_TRUE(e.ask(QStringLiteral("box")).startsWith(QStringLiteral("saveChanges|Save changes?|The script Untitled.pl"))) << how;
        e.ask(QStringLiteral("click Cancel"));
        EXPECT_EQ(e.state()[QStringLiteral("script")].toString(), QStringLiteral("print 6;")) << how;
    }
    // No for the script, No for the note: the program ends.
    e.ask(QStringLiteral("run exit1"));
    e.ask(QStringLiteral("box"));
    e.ask(QStringLiteral("click No"));
    EXPECT_TRUE(e.ask(QStringLiteral("box")).startsWith(QStringLiteral("saveChanges|Save changes?|The Jotwell note")));
    e.ask(QStringLiteral("click No"));
    int code = -1;
    ASSERT_TRUE(e.ended(&code));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(journals().isEmpty());
}

// A full file system (a small tmpfs under the state folder): Yes saves the
// script elsewhere, then the program ends; room again: the marker goes.
TEST_F(UnsavedWork, AFullFileSystemIsSaidAndYesSavesTheScript)
{
    const QString stateHome = home.filePath(QStringLiteral(".local/state"));
    ASSERT_TRUE(QDir().mkpath(stateHome));
    if (::mount("tmpfs", QFile::encodeName(stateHome).constData(), "tmpfs", 0, "size=64k,mode=0755") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    struct Unmount
    {
        QString at;
        ~Unmount() { ::umount2(QFile::encodeName(at).constData(), MNT_DETACH); }
    } unmount{stateHome};
    // Filled up to the last block.
    const QString filler = stateHome + QStringLiteral("/filler");
    {
        QFile f(filler);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray block(1024, 'x');
        while (f.write(block) == block.size() && f.flush()) {
        }
    }
    const QString script = home.filePath(QStringLiteral("saved.pl"));
    Editor e(home.path(), 100);
    e.waitReady();
    e.ask(QStringLiteral("saveas ") + script);
    e.ask(QStringLiteral("type script print 7;"));
    const QString told = e.waitFor(QStringLiteral("told journalNotKept"));
    EXPECT_TRUE(told.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << told.toStdString();
    EXPECT_TRUE(e.state()[QStringLiteral("shown")].toString().endsWith(QStringLiteral(" (not kept)")));

    // Room again: the next write keeps the work and the marker goes.
    ASSERT_TRUE(QFile::remove(filler));
    e.ask(QStringLiteral("type script !"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !e.state()[QStringLiteral("shown")].toString().contains(QStringLiteral("not kept")); }, 15000));
    testfiles::writeFile(filler, QByteArray(60 * 1024, 'x'));
    e.ask(QStringLiteral("type script ?"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return e.state()[QStringLiteral("shown")].toString().endsWith(QStringLiteral(" (not kept)")); }, 15000));

    e.ask(QStringLiteral("close"));
    EXPECT_TRUE(e.ask(QStringLiteral("box")).startsWith(QStringLiteral("saveChanges|Save changes?|The script ") + script));
    e.ask(QStringLiteral("click Yes"));
    ASSERT_TRUE(e.ended());
    EXPECT_EQ(testfiles::readAll(script), QByteArray("print 7;!?\r\n"));
}

// A file rewritten by another program after the crash: the offer says so,
// and the first Save asks before replacing the newer file.
TEST_F(UnsavedWork, AFileChangedOnDiskSinceIsNamedAndSaveAsks)
{
    const QString target = home.filePath(QStringLiteral("target.pl"));
    testfiles::writeFile(target, "print 'old';\n");
    {
        Editor e(home.path(), 100);
        e.waitReady();
        ASSERT_EQ(e.ask(QStringLiteral("open ") + target), QStringLiteral("ok"));
        e.ask(QStringLiteral("type script # mine\\n"));
        ASSERT_TRUE(waitForJournal([](const Journal &j) { return j.script.text.startsWith(QStringLiteral("# mine")); }));
        e.signal(SIGKILL);
        ASSERT_TRUE(e.ended());
    }
    testfiles::writeFile(target, "print 'newer, from elsewhere';\n");

    Editor e(home.path(), 100);
    e.waitReady();
    const QString box = e.ask(QStringLiteral("offer"));
    EXPECT_TRUE(box.contains(target + QStringLiteral(", 20 bytes (changed on disk since)"))) << box.toStdString();
    e.ask(QStringLiteral("click Yes"));
    e.ask(QStringLiteral("save"));
    EXPECT_TRUE(e.ask(QStringLiteral("box")).startsWith(QStringLiteral("replaceChanged|The file \"%1\" was changed on disk since").arg(target)));
    e.ask(QStringLiteral("click No"));
    e.ask(QStringLiteral("sync"));
    EXPECT_EQ(testfiles::readAll(target), QByteArray("print 'newer, from elsewhere';\n"));
    e.ask(QStringLiteral("save"));
    EXPECT_TRUE(e.ask(QStringLiteral("box")).startsWith(QStringLiteral("replaceChanged|")));
    e.ask(QStringLiteral("click Yes"));
    e.ask(QStringLiteral("sync"));
    EXPECT_EQ(testfiles::readAll(target), QByteArray("# mine\nprint 'old';\n\n"));
    // Once replaced, Save asks no more.
    e.ask(QStringLiteral("save"));
    EXPECT_EQ(e.ask(QStringLiteral("box")), QStringLiteral("none"));
}

// Files with CR-only, mixed and Unicode line breaks come back from a crash
// and save byte for byte as they would have without it.
TEST_F(UnsavedWork, EveryLineKeepsItsOwnBreakThroughTheJournal)
{
    for (const testfiles::LineBreakCase &c : testfiles::lineBreakCases()) {
        const QByteArray what(c.what);
        if (c.bytes.startsWith("\xef\xbb\xbf") || (what != "CR only" && what != "mostly LF" && what != "mostly CR LF" &&
                                                   what != "LF with lone CR, U+2028, U+2029"))
            continue;
        SCOPED_TRACE(c.what);
        QTemporaryDir h;
        const QString file = h.filePath(QStringLiteral("breaks.pl"));
        testfiles::writeFile(file, c.bytes);
        {
            Editor e(h.path(), 100);
            e.waitReady();
            ASSERT_EQ(e.ask(QStringLiteral("open ") + file), QStringLiteral("ok"));
            e.ask(QStringLiteral("type script x"));
            e.ask(QStringLiteral("sync"));
            const QString f = h.path() + QStringLiteral("/.local/state/scrivel3");
            ASSERT_TRUE(QTest::qWaitFor([&] { return !QDir(f).entryList({QStringLiteral("*.journal")}, QDir::Files).isEmpty(); }, 10000));
            e.signal(SIGKILL);
            ASSERT_TRUE(e.ended());
        }
        Editor e(h.path(), 100);
        e.waitReady();
        e.ask(QStringLiteral("offer"));
        e.ask(QStringLiteral("click Yes"));
        e.ask(QStringLiteral("save"));
        e.ask(QStringLiteral("sync"));
        EXPECT_EQ(testfiles::readAll(file), QByteArray("x") + c.bytes + c.closing);
    }
}

} // namespace
