#pragma once

// An editor process started by a test in a home of its own, driven through
// the command lines of JournalTestEditor (or the program itself, undriven).

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

// How an editor process is started beside its home.
struct Start
{
    QString runtimeDir; // XDG_RUNTIME_DIR; empty: unset
    rlim_t fileSizeLimit = RLIM_INFINITY; // the largest file it may write
    QStringList arguments;
    QString workingDirectory; // empty: the test's own
};

// One editor process, driven through its command lines.
class Editor
{
public:
    Editor(const QString &home, int delayMs, const QString &program = QStringLiteral(JOURNAL_TEST_EDITOR),
           const Start &how = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.remove(QStringLiteral("XDG_STATE_HOME"));
        if (how.runtimeDir.isEmpty())
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        else
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), how.runtimeDir);
        env.insert(QStringLiteral("SCRIVEL3_JOURNAL_DELAY_MS"), QString::number(delayMs));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (how.fileSizeLimit != RLIM_INFINITY) {
            const rlim_t limit = how.fileSizeLimit;
            // A write past the limit then fails with EFBIG instead of killing the process.
            p.setChildProcessModifier([limit] {
                ::signal(SIGXFSZ, SIG_IGN);
                const rlimit r{limit, limit};
                ::setrlimit(RLIMIT_FSIZE, &r);
            });
        }
        if (!how.workingDirectory.isEmpty())
            p.setWorkingDirectory(how.workingDirectory);
        p.start(program, how.arguments);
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
    // Asks until the reply is no longer "none" (a message that comes with the writer's report).
    QString waitFor(const QString &command)
    {
        QString r;
        (void)QTest::qWaitFor([&] { return (r = ask(command)) != QLatin1String("none"); }, 15000);
        return r;
    }
    bool ended(int *exitCode = nullptr, int ms = 15000)
    {
        // A process that ended while a reply was awaited has already finished.
        if (p.state() != QProcess::NotRunning && !p.waitForFinished(ms))
            return false;
        if (exitCode)
            *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return true;
    }

    QProcess p;
};

