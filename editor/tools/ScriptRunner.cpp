/*
 * Drives one syntax check or CGI run at a time through a single PerlProcess. prepare finds Perl,
 * makes the run's private folder and fixes whether the sandbox is used. checkSyntax and runCgi
 * then build the job and start it, either under bubblewrap or directly. When PerlProcess signals
 * the end, finished removes the folder and passes the outcome to the reader chosen by m_cgi, which
 * was set at the start.
 */
#include "editor/tools/ScriptRunner.h"

#include "editor/tools/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

ScriptRunner::ScriptRunner(QObject *parent) : QObject(parent), m_process(new PerlProcess(this))
{
    // PerlProcess sends finished after every start, failed ones too, so each run's folder is
    // removed in that slot.
    connect(m_process, &PerlProcess::finished, this, &ScriptRunner::finished);
}

ScriptRunner::~ScriptRunner() = default;

bool ScriptRunner::sandboxed()
{
    return !sandboxProgram().isEmpty();
}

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
    if (m_script.folder.isEmpty())
        m_script.folder = m_folder->path();
    m_scriptCopy.clear();
    // Kept for the whole run, so the report tells where this run ran even if SCRIVEL3_SANDBOX
    // changes meanwhile.
    m_sandboxed = sandboxed();
    return Start::Started;
}

ScriptRunner::Start ScriptRunner::checkSyntax(const ScriptSource &script)
{
    const Start s = prepare(script);
    if (s != Start::Started)
        return s;
    // The job loads this module with -M from the private folder, so it must be written before the
    // start.
    if (!writeWarningMarker(m_folder->path())) {
        m_folder.reset();
        return Start::NoTemporaryFolder;
    }
    m_cgi = false;
    PerlJob job = syntaxCheckJob(m_script, m_folder->path());
    job.environment = checkEnvironment();
    if (!m_sandboxed) {
        m_process->start(m_perl, job);
        return Start::Started;
    }
    SandboxPlan plan;
    plan.kind = SandboxPlan::Kind::Check;
    plan.perl = m_perl;
    plan.scriptFolder = m_script.folder;
    plan.privateFolder = m_folder->path();
    // Each PERL5LIB folder is shown read-only inside, so the modules it holds still load; empty
    // parts are dropped.
    plan.readOnlyFolders = job.environment.value(QStringLiteral("PERL5LIB")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    m_process->start(sandboxProgram(), sandboxedJob(job, plan));
    return Start::Started;
}

ScriptRunner::Start ScriptRunner::runCgi(const ScriptSource &script, const CgiRequest &request)
{
    const Start s = prepare(script);
    if (s != Start::Started)
        return s;
    lastRequest = request;
    m_cgi = true;
    // The text on screen is what runs, under the script's own path where it
    // has one, so that $0, __FILE__ and FindBin name the script itself.
    m_scriptCopy = m_folder->filePath(m_script.name);
    const QString runPath = m_script.path.isEmpty() ? m_scriptCopy : m_script.path;
    if (m_sandboxed) {
        // The sandbox takes the bytes unchanged: when runPath is the saved file, the plan binds
        // the copy over it, so Perl opens the script's own path.
        if (!writeFile(m_scriptCopy, m_script.bytes)) {
            m_folder.reset();
            return Start::NoTemporaryFolder;
        }
        PerlJob job = cgiJob(request, m_script, runPath);
        SandboxPlan plan;
        plan.kind = SandboxPlan::Kind::Cgi;
        plan.perl = m_perl;
        plan.scriptFolder = m_script.folder;
        plan.privateFolder = m_folder->path();
        if (runPath != m_scriptCopy) {
            plan.scriptText = m_scriptCopy;
            plan.scriptPath = runPath;
        }
        m_process->start(sandboxProgram(), sandboxedJob(job, plan));
        return Start::Started;
    }
    // Without the sandbox the copy cannot stand at the script's path, so Perl
    // is told that path: $0 by a module loaded first, __FILE__ by a #line.
    if (!writeFile(m_scriptCopy, scriptCopyNamed(m_script.bytes, runPath))
        || !writeScriptNameModule(m_folder->path(), runPath)) {
        m_folder.reset();
        return Start::NoTemporaryFolder;
    }
    PerlJob job = cgiJob(request, m_script, m_scriptCopy);
    // This makes the CGI variable name the script's path rather than the copy's.
    job.environment.insert(QStringLiteral("SCRIPT_FILENAME"), runPath);
    job.arguments = scriptNameArguments(m_folder->path()) + job.arguments;
    m_process->start(m_perl, job);
    return Start::Started;
}

void ScriptRunner::finished(const PerlOutcome &outcome)
{
    const int limit = m_process->timeLimit();
    // Removes the private folder, and the copy and marker module with it, before the report goes
    // out.
    m_folder.reset();
    if (m_cgi) {
        CgiResponse response = readCgiResponse(outcome, m_script, m_scriptCopy, limit);
        response.sandboxed = m_sandboxed;
        emit cgiFinished(response);
    } else {
        SyntaxReport report = readSyntaxCheck(outcome, m_script, limit);
        report.sandboxed = m_sandboxed;
        emit syntaxChecked(report);
    }
}
