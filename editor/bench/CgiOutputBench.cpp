// Run as CGI through the menu item, as a user meets it: the time from the
// menu item to the answer shown beside the time of Perl alone on the same
// script (and of Perl alone in the same sandbox, where there is one), and the
// longest pause of the window's thread (a 5 ms timer) while a page is run,
// laid out and shown. The three are measured in turn in every round.
//
//   EditorCgiOutputBench [runs] [linger-seconds]   (uses QT_QPA_PLATFORM / DISPLAY)
#include "editor/text/RichTextBox.h"
#include "editor/text/ScriptFile.h"
#include "editor/tools/CgiRun.h"
#include "editor/tools/PerlProcess.h"
#include "editor/tools/Sandbox.h"
#include "editor/tools/ScriptRunner.h"
#include "editor/ui/SingleWindow.h"
#include "editor/windows/CgiOutputWindow.h"
#include "editor/windows/MainWindow.h"
#include "editor/windows/ScriptRunCommands.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Page
{
    const char *name;
    QByteArray script;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QString range(const std::vector<double> &v)
{
    return QStringLiteral("%1-%2").arg(*std::min_element(v.begin(), v.end()), 0, 'f', 1).arg(*std::max_element(v.begin(), v.end()), 0, 'f', 1);
}

// One run of the program to its end, its output read whole; milliseconds.
double timedRun(const QString &program, const QStringList &arguments, const QString &folder,
                const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QElapsedTimer clock;
    clock.start();
    QProcess p;
    p.setWorkingDirectory(folder);
    p.setProcessEnvironment(environment);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, arguments);
    p.waitForFinished(-1);
    (void)p.readAllStandardOutput();
    return clock.nsecsElapsed() / 1e6;
}

// Runs the event loop until done() holds, asleep between events: a loop
// that spins would take a core from Perl and the worker.
template <class Done>
void waitUntil(Done done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Runs the event loop for ms milliseconds, asleep between events.
void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The machine's load average over the last minute, as the kernel tells it.
QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readLine()).section(QLatin1Char(' '), 0, 0) : QStringLiteral("?");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const int linger = argc > 2 ? std::atoi(argv[2]) : 0;
    const QString perl = findPerl();
    if (perl.isEmpty()) {
        std::fprintf(stderr, "no perl on the search path\n");
        return 1;
    }

    const Page pages[] = {
        {"200-row table", "print \"Content-type: text/html\\n\\n<html><body><h1>Orders</h1><table border=1>\";\n"
                          "for my $i (1 .. 200) { print \"<tr><td>$i</td><td>Customer $i</td><td>\", $i * 3, \".00</td></tr>\\n\" }\n"
                          "print \"</table></body></html>\";\n"},
        {"1,000 cells (limit)", "print \"Content-type: text/html\\n\\n<table border=1>\";\n"
                                "for my $i (1 .. 250) { print \"<tr><td>$i</td><td>Customer $i</td><td>x</td><td>y</td></tr>\\n\" }\n"
                                "print \"</table>\";\n"},
        {"tables 20 deep", "print \"Content-type: text/html\\n\\n\", \"<table><tr><td>\" x 20, \"x\";\n"},
        {"tables 3,000 deep", "print \"Content-type: text/html\\n\\n\", \"<table><tr><td>\" x 3000, \"x\";\n"},
    };

    QTemporaryDir dir;
    MainWindow form;
    form.show();
    QAction *item = form.menuItem(QStringLiteral("runcgi1"));
    // Answers the request dialog as soon as it is up (or after thinkMs from
    // the menu item), and the warning given once per file where there is no
    // sandbox; it looks only from the menu item to the answer.
    QElapsedTimer menuClock;
    menuClock.start();
    qint64 thinkMs = 0;
    qint64 runPressedNs = 0;
    QTimer answer;
    answer.setInterval(1);
    const auto runFromTheMenu = [&] {
        answer.start();
        item->trigger();
        answer.stop();
    };
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto *ask = qobject_cast<CgiRequestDialog *>(QApplication::activeModalWidget())) {
            if (menuClock.elapsed() < thinkMs)
                return;
            runPressedNs = menuClock.nsecsElapsed();
            ask->accept();
        } else if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            box->button(QMessageBox::Ok)->click();
    });

    std::printf("Run as CGI, menu item to answer shown, %d runs each (sandbox: %s), load average %s\n", runs,
                ScriptRunner::sandboxed() ? "yes" : "no", qPrintable(loadAverage()));
    for (const Page &page : pages) {
        const QString path = dir.filePath(QStringLiteral("page.cgi"));
        if (!writeFile(path, page.script))
            return 1;
        LoadScriptFile(*form.RichTextBox1, path);
        form.CurrentFileName = path;
        form.setWindowTitle(titles::open35 + path.toUpper());
        // The same sandbox as the menu item's run, without the editor around it.
        const QString sandbox = sandboxProgram();
        QTemporaryDir own;
        ScriptSource source;
        source.bytes = page.script;
        source.name = QStringLiteral("page.cgi");
        source.path = path;
        source.folder = dir.path();
        const PerlJob job = cgiJob(CgiRequest(), source, path);
        SandboxPlan plan;
        plan.kind = SandboxPlan::Kind::Cgi;
        plan.perl = perl;
        plan.scriptFolder = dir.path();
        plan.privateFolder = own.path();
        const QStringList sandboxed = sandboxedJob(job, plan).arguments;

        std::vector<double> direct, inSandbox, shown, pauses;
        for (int i = 0; i < runs + 1; ++i) {
            const double directMs = timedRun(perl, {path}, dir.path());
            const double sandboxMs = sandbox.isEmpty() ? 0 : timedRun(sandbox, sandboxed, dir.path(), job.environment);
            QElapsedTimer clock;

            // The menu item to the answer painted, a timer ticking all along.
            qint64 last = 0;
            qint64 longest = 0;
            QTimer tick;
            tick.setInterval(5);
            QObject::connect(&tick, &QTimer::timeout, [&] {
                longest = std::max(longest, clock.elapsed() - last);
                last = clock.elapsed();
            });
            clock.start();
            tick.start();
            runFromTheMenu();
            CgiOutputWindow *w = openSingleWindow<CgiOutputWindow>(form);
            waitUntil([&] { return !scriptRunner(form).isBusy() && !(w && w->isLayingOut()); });
            if (w)
                w->repaint();
            const double shownMs = clock.nsecsElapsed() / 1e6;
            longest = std::max(longest, clock.elapsed() - last);
            // The page may go on laying out between events: watch a while longer.
            last = clock.elapsed();
            idle(300);
            longest = std::max(longest, clock.elapsed() - last);
            tick.stop();
            if (i == 0)
                continue; // warm-up
            direct.push_back(directMs);
            inSandbox.push_back(sandboxMs);
            shown.push_back(shownMs);
            pauses.push_back(double(longest));
        }
        std::printf("  %-20s perl alone %6.1f ms (%s), menu to shown %6.1f ms (%s), added %6.1f ms; "
                    "longest pause of the window's thread %5.1f ms (%s)\n",
                    page.name, median(direct), qPrintable(range(direct)), median(shown), qPrintable(range(shown)),
                    median(shown) - median(direct), median(pauses), qPrintable(range(pauses)));
        if (!sandbox.isEmpty())
            std::printf("  %-20s perl alone in the sandbox %6.1f ms (%s): the editor's own part %6.1f ms\n", "",
                        median(inSandbox), qPrintable(range(inSandbox)), median(shown) - median(inSandbox));
        std::fflush(stdout);
    }

    // A user who closes the window between runs and takes 300 ms over the
    // request: the window is made anew every time, while the dialog is up.
    {
        const QString path = dir.filePath(QStringLiteral("page.cgi"));
        if (!writeFile(path, pages[0].script))
            return 1;
        LoadScriptFile(*form.RichTextBox1, path);
        std::vector<double> direct, shown;
        thinkMs = 300;
        for (int i = 0; i < runs; ++i) {
            if (CgiOutputWindow *old = openSingleWindow<CgiOutputWindow>(form)) {
                old->close();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
            direct.push_back(timedRun(perl, {path}, dir.path()));
            menuClock.restart();
            runFromTheMenu();
            CgiOutputWindow *w = openSingleWindow<CgiOutputWindow>(form);
            waitUntil([&] { return !scriptRunner(form).isBusy() && !(w && w->isLayingOut()); });
            if (w)
                w->repaint();
            shown.push_back((menuClock.nsecsElapsed() - runPressedNs) / 1e6);
            idle(300);
        }
        thinkMs = 0;
        std::printf("  %-20s window closed before each run, 300 ms in the dialog: Run to shown %6.1f ms (%s), "
                    "perl alone %6.1f ms (%s)\n",
                    pages[0].name, median(shown), qPrintable(range(shown)), median(direct), qPrintable(range(direct)));
    }
    std::printf("load average at the end %s\n", qPrintable(loadAverage()));
    if (linger > 0)
        idle(linger * 1000);
    return 0;
}
