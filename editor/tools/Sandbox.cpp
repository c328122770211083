/*
 * Builds the bubblewrap command line that shuts Perl in, and finds out once per process whether
 * bubblewrap works here. sandboxArguments turns a SandboxPlan into options in a fixed order:
 * namespaces first, then the system folders read-only, then the plan's own folders and script
 * text. sandboxedJob puts those options before the interpreter and the job's arguments.
 * sandboxProgram keeps the answer of a single probe under std::call_once, and probeSandboxSoon can
 * start that probe early on a thread-pool worker.
 */
#include "editor/tools/Sandbox.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThreadPool>

#include <atomic>
#include <mutex>

namespace {

const QString kBubblewrap = QStringLiteral("/usr/bin/bwrap");

// The system's own folders, read-only; merged-/usr links stay links.
void addSystemFolders(QStringList &args)
{
    args << QStringLiteral("--ro-bind") << QStringLiteral("/usr") << QStringLiteral("/usr");
    // On a merged-/usr system a top-level name such as /bin is a link into /usr, so it is
    // recreated as the same link inside; a real folder is bound and a missing one is skipped.
    for (const char *top : {"bin", "sbin", "lib", "lib32", "lib64", "libx32"}) {
        const QString path = QLatin1Char('/') + QLatin1String(top);
        const QFileInfo info(path);
        if (info.isSymLink())
            args << QStringLiteral("--symlink") << info.symLinkTarget() << path;
        else if (info.isDir())
            args << QStringLiteral("--ro-bind") << path << path;
    }
    // Perl's own configuration, the time zone, users, name service and certificates.
    args << QStringLiteral("--ro-bind") << QStringLiteral("/etc") << QStringLiteral("/etc");
    args << QStringLiteral("--proc") << QStringLiteral("/proc") << QStringLiteral("--dev") << QStringLiteral("/dev");
    // Private, empty and gone with the sandbox.
    args << QStringLiteral("--tmpfs") << QStringLiteral("/tmp");
}

QStringList sandboxArguments(const SandboxPlan &plan)
{
    // Only a check loses the network; --new-session keeps the script off the editor's terminal,
    // and --die-with-parent ends the sandbox along with its parent.
    QStringList args{QStringLiteral("--die-with-parent"), QStringLiteral("--unshare-pid"), QStringLiteral("--unshare-ipc"),
                     QStringLiteral("--unshare-uts"), QStringLiteral("--unshare-cgroup-try"),
                     QStringLiteral("--new-session")};
    if (plan.kind == SandboxPlan::Kind::Check)
        args << QStringLiteral("--unshare-net");
    addSystemFolders(args);
    if (plan.kind == SandboxPlan::Kind::Cgi)
        // Where /etc/resolv.conf may point.
        args << QStringLiteral("--ro-bind-try") << QStringLiteral("/run/systemd/resolve") << QStringLiteral("/run/systemd/resolve");

    // An interpreter installed outside /usr brings its library beside it.
    const QString perlHome = QFileInfo(QFileInfo(plan.perl).absolutePath()).absolutePath();
    // Example: /opt/perl/bin/perl gives perlHome /opt/perl, bound when present; the test uses the
    // resolved path, so a link under /usr that points elsewhere still counts as outside.
    if (!plan.perl.isEmpty() && !QFileInfo(plan.perl).canonicalFilePath().startsWith(QLatin1String("/usr/")))
        args << QStringLiteral("--ro-bind-try") << perlHome << perlHome;
    for (const QString &folder : plan.readOnlyFolders)
        if (QDir::isAbsolutePath(folder))
            args << QStringLiteral("--ro-bind-try") << folder << folder;
    if (!plan.privateFolder.isEmpty())
        args << QStringLiteral("--ro-bind") << plan.privateFolder << plan.privateFolder;
    if (!plan.scriptFolder.isEmpty()) {
        args << (plan.kind == SandboxPlan::Kind::Cgi ? QStringLiteral("--bind") : QStringLiteral("--ro-bind"))
             << plan.scriptFolder << plan.scriptFolder;
        args << QStringLiteral("--chdir") << plan.scriptFolder;
    }
    // This bind comes after the script folder's, so the file lies on top of it and the editor's
    // text shows at scriptPath.
    if (!plan.scriptText.isEmpty() && !plan.scriptPath.isEmpty())
        args << QStringLiteral("--ro-bind") << plan.scriptText << plan.scriptPath;
    return args;
}

// Blocks for up to ten seconds, then kills a hanging probe and answers no; only exit status 0
// counts as working.
bool bubblewrapWorks()
{
    if (!QFileInfo(kBubblewrap).isExecutable())
        return false;
    // The same namespaces a check asks for, around a program that does nothing.
    SandboxPlan probe;
    QProcess p;
    p.setProgram(kBubblewrap);
    p.setArguments(sandboxArguments(probe) << QStringLiteral("/usr/bin/true"));
    p.setProcessEnvironment(checkEnvironment());
    p.setStandardInputFile(QProcess::nullDevice());
    p.start();
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(1000);
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

QString sandboxProgram()
{
    // The variable is read before the cached answer, so "off" takes effect at once, even after a
    // probe said yes.
    if (qEnvironmentVariable("SCRIVEL3_SANDBOX").compare(QLatin1String("off"), Qt::CaseInsensitive) == 0)
        return {};
    static std::once_flag probed;
    static bool works = false;
    std::call_once(probed, [] { works = bubblewrapWorks(); });
    return works ? kBubblewrap : QString();
}

void probeSandboxSoon()
{
    static std::atomic_bool asked{false};
    // exchange returns the old value, so only the first call queues a probe.
    if (!asked.exchange(true))
        QThreadPool::globalInstance()->start([] { (void)sandboxProgram(); });
}

PerlJob sandboxedJob(const PerlJob &job, const SandboxPlan &plan)
{
    PerlJob wrapped = job;
    wrapped.arguments = sandboxArguments(plan) << plan.perl << job.arguments;
    return wrapped;
}

QProcessEnvironment checkEnvironment()
{
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    // Starts empty, so every variable not added below, HOME included, is left out.
    QProcessEnvironment env;
    const QString path = system.value(QStringLiteral("PATH"));
    // When the editor's own environment has no PATH, a common default stands in.
    env.insert(QStringLiteral("PATH"), path.isEmpty() ? QStringLiteral("/usr/local/bin:/usr/bin:/bin") : path);
    for (const char *name : {"PERL5LIB", "LANG", "LC_ALL", "LC_CTYPE", "LC_MESSAGES"}) {
        const QString key = QLatin1String(name);
        if (system.contains(key))
            env.insert(key, system.value(key));
    }
    return env;
}
