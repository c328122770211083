#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class QProcess;
class QTimer;

// The Perl interpreter on the search path, or an empty string when there is none.
QString findPerl();

// One run of the interpreter.
struct PerlJob
{
    QStringList arguments;
    QString workingFolder;
    // The child's whole environment.
    QProcessEnvironment environment;
    // Standard input; without it the child reads /dev/null.
    bool hasInput = false;
    QByteArray input;
};

struct PerlOutcome
{
    enum class End { Exited, Signalled, TimedOut, OutputCapped, FailedToStart };
    End end = End::FailedToStart;
    int exitCode = -1; // the exit status, or the signal when signalled
    QByteArray out;
    QByteArray err;
    QString failure; // why it did not start
    qint64 elapsedMs = 0;
};

// Runs one child process at a time without blocking the event loop. The child
// gets a session and process group of its own and no terminal; when it runs
// past the time limit or writes more than the output cap (standard output and
// error together), the whole group is killed and reading stops there. When
// the child ends, what is left of its group is killed too.
class PerlProcess : public QObject
{
    Q_OBJECT
public:
    static constexpr int kTimeLimitMs = 10'000;
    static constexpr qint64 kOutputCap = 16 * 1024 * 1024;

    explicit PerlProcess(QObject *parent = nullptr);
    ~PerlProcess() override;

    void setTimeLimit(int ms) { m_timeLimitMs = ms; }
    int timeLimit() const { return m_timeLimitMs; }
    void setOutputCap(qint64 bytes) { m_outputCap = bytes; }

    bool isRunning() const { return m_running; }

    // Starts the program; false when a run is still going (nothing starts
    // then). finished() follows every start, also one that fails, and always
    // from the event loop.
    bool start(const QString &program, const PerlJob &job);

signals:
    void finished(const PerlOutcome &outcome);

private:
    void readOutput();
    void endGroup(PerlOutcome::End reason);
    void processFinished(int exitCode, bool crashed);
    void complete();

    QProcess *m_process = nullptr;
    QTimer *m_timer = nullptr;
    qint64 m_pid = 0;
    bool m_running = false;
    int m_timeLimitMs = kTimeLimitMs;
    qint64 m_outputCap = kOutputCap;
    PerlOutcome m_outcome;
    bool m_ended = false; // the group was killed; m_outcome.end says why
    QElapsedTimer m_clock;
};
