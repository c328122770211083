#include "editor/tools/ScriptRunner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

ScriptRunner::ScriptRunner(QObject *parent) : QObject(parent), m_process(new PerlProcess(this))
{
    connect(m_process, &PerlProcess::finished, this, &ScriptRunner::finished);
}

ScriptRunner::~ScriptRunner() = default;

ScriptRunner::Start ScriptRunner::prepare(const ScriptSource &script)
{
    if (isBusy())
        return Start::Busy;
    m_perl = findPerl();
    if (m_perl.isEmpty())
        return Start::NoInterpreter;
    // QTemporaryDir makes the folder readable by its owner only.
    m_folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/scrivel3-run-XXXXXX"));
    if (!m_folder->isValid()) {
        m_folder.reset();
        return Start::NoTemporaryFolder;
    }
    m_script = script;
    m_scriptCopy.clear();
    return Start::Started;
}

ScriptRunner::Start ScriptRunner::checkSyntax(const ScriptSource &script)
{
    const Start s = prepare(script);
    if (s != Start::Started)
        return s;
    if (!writeWarningMarker(m_folder->path())) {
        m_folder.reset();
        return Start::NoTemporaryFolder;
    }
    m_cgi = false;
    m_process->start(m_perl, syntaxCheckJob(script, m_folder->path()));
    return Start::Started;
}

ScriptRunner::Start ScriptRunner::runCgi(const ScriptSource &script, const CgiRequest &request)
{
    const Start s = prepare(script);
    if (s != Start::Started)
        return s;
    // The script runs from a copy of the text on screen, under its own name,
    // so that its messages read as they would on the server.
    m_scriptCopy = m_folder->filePath(script.name);
    QFile copy(m_scriptCopy);
    if (!copy.open(QIODevice::WriteOnly) || copy.write(script.bytes) != script.bytes.size()) {
        m_folder.reset();
        return Start::NoTemporaryFolder;
    }
    copy.close();
    lastRequest = request;
    m_cgi = true;
    m_process->start(m_perl, cgiJob(request, script, m_scriptCopy));
    return Start::Started;
}

void ScriptRunner::finished(const PerlOutcome &outcome)
{
    const int limit = m_process->timeLimit();
    m_folder.reset();
    if (m_cgi)
        emit cgiFinished(readCgiResponse(outcome, m_script, m_scriptCopy, limit));
    else
        emit syntaxChecked(readSyntaxCheck(outcome, m_script, limit));
}
