#include "editor/windows/ScriptRunCommands.h"

#include "editor/text/RichTextBox.h"
#include "editor/text/ScriptFile.h"
#include "editor/tools/Sandbox.h"
#include "editor/tools/ScriptRunner.h"
#include "editor/ui/SingleWindow.h"
#include "editor/windows/CgiOutputWindow.h"
#include "editor/windows/MainWindow.h"
#include "editor/windows/SyntaxCheckWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QSet>
#include <QTimer>

namespace {

// Long enough for the request dialog to be painted, shorter than anyone takes to answer it.
constexpr int kPrepareAfterMs = 100;

void tell(MainWindow &form, const QString &message)
{
    QMessageBox::information(&form, QCoreApplication::applicationName(), message, QMessageBox::Ok);
}

// Says why a run did not start; true when it did.
bool started(MainWindow &form, ScriptRunner::Start start)
{
    switch (start) {
    case ScriptRunner::Start::Started:
        return true;
    case ScriptRunner::Start::Busy:
        tell(form, QStringLiteral("A script is still running. Wait until it ends (at most %1 seconds), then try again.")
                       .arg(scriptRunner(form).process().timeLimit() / 1000));
        break;
    case ScriptRunner::Start::NoInterpreter:
        tell(form, QStringLiteral("Perl was not found: no program \"perl\" is on the search path (PATH).\n\n"
                                  "Install Perl to check and run scripts."));
        break;
    case ScriptRunner::Start::NoTemporaryFolder:
        tell(form, QStringLiteral("The script could not be written to a temporary folder (%1).")
                       .arg(QDir::toNativeSeparators(QDir::tempPath())));
        break;
    }
    return false;
}

// Without the sandbox, Perl runs a script's BEGIN blocks and use statements
// with the user's own rights. Asked once per file while the program runs.
bool trusted(MainWindow &form, const ScriptSource &script)
{
    if (ScriptRunner::sandboxed())
        return true;
    static QSet<QString> asked;
    const QString key = script.path.isEmpty() ? script.name : script.path;
    if (asked.contains(key))
        return true;
    const auto answer = QMessageBox::warning(
        &form, QCoreApplication::applicationName(),
        QStringLiteral("Checking or running %1 lets Perl run its BEGIN blocks and use statements with all your rights: "
                       "this computer cannot shut Perl in a sandbox.\n\nRun it only if you trust it.")
            .arg(script.name),
        QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer != QMessageBox::Ok)
        return false;
    asked.insert(key);
    return true;
}

void checkSyntax(MainWindow &form)
{
    ScriptRunner &runner = scriptRunner(form);
    const ScriptSource script = currentScript(form);
    if (!runner.isBusy() && !trusted(form, script))
        return;
    if (started(form, runner.checkSyntax(script)))
        SyntaxCheckWindow::open(form)->showChecking(script.name);
}

void runAsCgi(MainWindow &form)
{
    ScriptRunner &runner = scriptRunner(form);
    if (runner.isBusy()) {
        started(form, ScriptRunner::Start::Busy);
        return;
    }
    // Whether bubblewrap runs here is tried once per program run: while the
    // request is filled in rather than after Run.
    probeSandboxSoon();
    CgiRequestDialog ask(&form, runner.lastRequest);
    // The output window is made while the request is filled in, once the
    // dialog is up and painted, rather than on top of the run.
    QTimer::singleShot(kPrepareAfterMs, &ask, [&form] { CgiOutputWindow::prepare(form); });
    if (ask.exec() != QDialog::Accepted)
        return;
    const ScriptSource script = currentScript(form);
    if (!trusted(form, script))
        return;
    if (started(form, runner.runCgi(script, ask.request())))
        CgiOutputWindow::open(form)->showRunning(script.name);
}

} // namespace

ScriptSource currentScript(MainWindow &form)
{
    ScriptSource s;
    // Every line break as the file has it, so Perl sees what Save would write.
    s.bytes = encodeScriptText(form.RichTextBox1->fileText());
    const QFileInfo file(form.CurrentFileName);
    if (!form.isUntitled() && !form.CurrentFileName.isEmpty()) {
        s.path = file.absoluteFilePath();
        s.name = file.fileName();
        s.folder = file.absolutePath();
    } else {
        s.name = QStringLiteral("Untitled.pl");
    }
    // An untitled script, or one whose folder is gone, runs in the runner's
    // private folder, never in the user's home.
    if (!s.folder.isEmpty() && !QFileInfo(s.folder).isDir())
        s.folder.clear();
    return s;
}

ScriptRunner &scriptRunner(MainWindow &form)
{
    if (auto *runner = form.findChild<ScriptRunner *>(QString(), Qt::FindDirectChildrenOnly))
        return *runner;
    auto *runner = new ScriptRunner(&form);
    QObject::connect(runner, &ScriptRunner::syntaxChecked, &form,
                     [&form](const SyntaxReport &report) { SyntaxCheckWindow::open(form)->showReport(report); });
    QObject::connect(runner, &ScriptRunner::cgiFinished, &form,
                     [&form](const CgiResponse &response) { CgiOutputWindow::open(form)->showResponse(response); });
    return *runner;
}

void installScriptRunCommands(MainWindow &form)
{
    form.setHandler(QStringLiteral("syntax1"), [&form] { checkSyntax(form); });
    form.setHandler(QStringLiteral("runcgi1"), [&form] { runAsCgi(form); });
}
