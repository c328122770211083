#pragma once

#include "editor/tools/CgiRun.h"
#include "editor/tools/PerlProcess.h"
#include "editor/tools/ScriptSource.h"
#include "editor/tools/SyntaxCheck.h"

#include <QObject>

#include <memory>

class QTemporaryDir;

// The syntax check and the CGI run of the editor's script, one at a time,
// each with a private temporary folder that goes when the run ends, inside
// the sandbox where this machine allows one. An untitled script runs in that
// private folder.
class ScriptRunner : public QObject
{
    Q_OBJECT
public:
    enum class Start { Started, Busy, NoInterpreter, NoTemporaryFolder };

    explicit ScriptRunner(QObject *parent = nullptr);
    ~ScriptRunner() override;

    bool isBusy() const { return m_process->isRunning(); }
    // The child process, for its time limit and output cap.
    PerlProcess &process() { return *m_process; }

    // Whether runs are shut in the sandbox here (otherwise Perl runs with the
    // user's rights, in a clean environment).
    static bool sandboxed();

    Start checkSyntax(const ScriptSource &script);
    Start runCgi(const ScriptSource &script, const CgiRequest &request);

    // The request of the last run, offered again for the next one.
    CgiRequest lastRequest;

signals:
    void syntaxChecked(const SyntaxReport &report);
    void cgiFinished(const CgiResponse &response);

private:
    Start prepare(const ScriptSource &script);
    void finished(const PerlOutcome &outcome);

    PerlProcess *m_process = nullptr;
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_perl;
    ScriptSource m_script;
    QString m_scriptCopy;
    bool m_cgi = false;
    bool m_sandboxed = false;
};
