// Unsaved work across real editor processes: typed, then ended by Exit, a
// signal or SIGKILL, and offered back by the next process in the same home.
#include "editor/session/JournalFolder.h"

#include "TestFiles.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <memory>

namespace {

// One editor process, driven through its command lines.
class Editor
{
public:
    Editor(const QString &home, int delayMs, const QString &program = QStringLiteral(JOURNAL_TEST_EDITOR))
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.remove(QStringLiteral("XDG_STATE_HOME"));
        env.insert(QStringLiteral("SCRIVEL3_JOURNAL_DELAY_MS"), QString::number(delayMs));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(program, {});
        EXPECT_TRUE(p.waitForStarted(10000));
    }
    ~Editor()
    {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(10000);
        }
    }
    QString line()
    {
        while (!p.canReadLine())
            if (!p.waitForReadyRead(15000))
                return QStringLiteral("<no reply>");
        return QString::fromUtf8(p.readLine()).chopped(1);
    }
    void waitReady() { ASSERT_EQ(line(), QStringLiteral("ready")); }
    QString ask(const QString &command)
    {
        p.write(command.toUtf8() + '\n');
        return line();
    }
    QJsonObject state() { return QJsonDocument::fromJson(ask(QStringLiteral("state")).toUtf8()).object(); }
    void signal(int s) { ::kill(pid_t(p.processId()), s); }
    bool ended(int *exitCode = nullptr)
    {
        if (!p.waitForFinished(15000))
            return false;
        if (exitCode)
            *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return true;
    }

    QProcess p;
};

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

INSTANTIATE_TEST_SUITE_P(Ways, EndingsKeepTheWork, ::testing::Values("exit1", "Command44", "close", "SIGTERM", "SIGHUP"));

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
    EXPECT_EQ(e.ask(QStringLiteral("offer")), QStringLiteral("none"));
    const QStringList aside = QDir(folder()).entryList({QStringLiteral("session-1-dead.journal.unreadable-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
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
    left.script = {true, QStringLiteral("print 4;"), QString(), QStringLiteral("Norvane Scrivel 3.5 - Untitled.pl"), false};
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

} // namespace
