#pragma once

#include "editor/tools/PerlProcess.h"

#include <QString>
#include <QStringList>

// Perl shut in by bubblewrap: a process-ID namespace of its own (when Perl's
// first process ends, every process it started ends with it), no way back to
// the editor's terminal, and only the system's folders and the few folders a
// run needs. The user's home is not there.
struct SandboxPlan
{
    enum class Kind {
        // A syntax check: no network, nothing writable but a private /tmp.
        Check,
        // A CGI run the user asked for: network, and the script's folder writable.
        Cgi
    };
    Kind kind = Kind::Check;
    QString perl;
    // Where the script lives, shown at its own path (writable for a CGI run).
    QString scriptFolder;
    // The editor's private folder of this run, read-only inside.
    QString privateFolder;
    // The text to run, shown at scriptPath in place of the saved file; empty: none.
    QString scriptText;
    QString scriptPath;
    // More folders to show read-only (PERL5LIB).
    QStringList readOnlyFolders;
};

// The bubblewrap program, or empty when it is missing or cannot make its
// namespaces here (user namespaces disabled), or when the environment variable
// SCRIVEL3_SANDBOX is "off". The first answer is kept; the variable is read
// every time.
QString sandboxProgram();

// Starts finding out, on a worker, whether the sandbox runs here, so that the
// first run that needs the answer does not wait for it.
void probeSandboxSoon();

// The job wrapped for bubblewrap: arguments that build the sandbox, then the
// Perl interpreter and the job's own arguments. The environment stays the job's.
PerlJob sandboxedJob(const PerlJob &job, const SandboxPlan &plan);

// Only the variables a syntax check needs: PATH, PERL5LIB when set, the locale.
QProcessEnvironment checkEnvironment();
