#include "editor/tools/PerlProcess.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>
#include <unistd.h>

QString findPerl()
{
    return QStandardPaths::findExecutable(QStringLiteral("perl"));
}

PerlProcess::PerlProcess(QObject *parent) : QObject(parent)
{
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    // A coarse timer may fire early; the limit is a promise to the script.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, [this] { endGroup(PerlOutcome::End::TimedOut); });
}

PerlProcess::~PerlProcess()
{
    // Leave nothing running behind the editor.
    if (m_process && m_pid > 0 && !m_ended)
        ::kill(-static_cast<pid_t>(m_pid), SIGKILL);
}

bool PerlProcess::start(const QString &program, const PerlJob &job)
{
    if (m_running)
        return false;
    m_running = true;
    m_ended = false;
    m_pid = 0;
    m_outcome = PerlOutcome();
    m_clock.start();

    m_process = new QProcess(this);
    m_process->setProgram(program);
    m_process->setArguments(job.arguments);
    m_process->setWorkingDirectory(job.workingFolder);
    m_process->setProcessEnvironment(job.environment);
    if (!job.hasInput)
        m_process->setStandardInputFile(QProcess::nullDevice());
    // A session of its own: no controlling terminal, and one process group
    // that can be ended as a whole, children of the script included.
    m_process->setChildProcessModifier([] { ::setsid(); });

    connect(m_process, &QProcess::readyReadStandardOutput, this, &PerlProcess::readOutput);
    connect(m_process, &QProcess::readyReadStandardError, this, &PerlProcess::readOutput);
    connect(m_process, &QProcess::finished, this,
            [this](int code, QProcess::ExitStatus status) { processFinished(code, status == QProcess::CrashExit); });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart || !m_running)
            return;
        m_outcome.end = PerlOutcome::End::FailedToStart;
        m_outcome.failure = m_process->errorString();
        m_ended = true;
        // errorOccurred may come from inside start(); finish from the event loop.
        QTimer::singleShot(0, this, &PerlProcess::complete);
    });

    m_process->start(QIODevice::ReadWrite);
    if (m_process->state() != QProcess::NotRunning) {
        m_pid = m_process->processId();
        m_timer->start(m_timeLimitMs);
        if (job.hasInput)
            m_process->write(job.input);
        m_process->closeWriteChannel();
    }
    return true;
}

void PerlProcess::readOutput()
{
    if (!m_process || m_ended)
        return;
    const qint64 room = m_outputCap - m_outcome.out.size() - m_outcome.err.size();
    QByteArray out = m_process->readAllStandardOutput();
    QByteArray err = m_process->readAllStandardError();
    if (out.size() + err.size() > room) {
        const qint64 outRoom = qMin<qint64>(out.size(), room);
        out.truncate(outRoom);
        err.truncate(qMax<qint64>(0, room - outRoom));
        m_outcome.out += out;
        m_outcome.err += err;
        endGroup(PerlOutcome::End::OutputCapped);
        return;
    }
    m_outcome.out += out;
    m_outcome.err += err;
}

void PerlProcess::endGroup(PerlOutcome::End reason)
{
    if (m_ended || !m_process || m_pid <= 0)
        return;
    m_ended = true;
    m_outcome.end = reason;
    m_timer->stop();
    // The group's id is the child's: it started a session of its own.
    ::kill(-static_cast<pid_t>(m_pid), SIGKILL);
    // Whatever the pipes still hold is not wanted any more.
    m_process->closeReadChannel(QProcess::StandardOutput);
    m_process->closeReadChannel(QProcess::StandardError);
}

void PerlProcess::processFinished(int exitCode, bool crashed)
{
    if (!m_running)
        return;
    readOutput();
    m_timer->stop();
    // Whatever the script left running in its group goes with it.
    if (m_pid > 0)
        ::kill(-static_cast<pid_t>(m_pid), SIGKILL);
    if (!m_ended) {
        m_outcome.end = crashed ? PerlOutcome::End::Signalled : PerlOutcome::End::Exited;
        m_ended = true;
    }
    m_outcome.exitCode = exitCode;
    complete();
}

void PerlProcess::complete()
{
    if (!m_running)
        return;
    m_outcome.elapsedMs = m_clock.elapsed();
    m_running = false;
    m_timer->stop();
    if (m_process) {
        m_process->disconnect(this);
        m_process->deleteLater();
        m_process = nullptr;
    }
    const PerlOutcome outcome = m_outcome;
    m_outcome = PerlOutcome();
    emit finished(outcome);
}
