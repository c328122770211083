// Check Syntax of a 1,000-line script: the time from the menu item to the
// result in the Check Syntax window, beside `perl -c` of the same file run
// directly. The difference is what the editor adds.
//
//   EditorSyntaxCheckBench [runs] [linger-seconds]   (uses the current QT_QPA_PLATFORM / DISPLAY)
#include "editor/text/RichTextBox.h"
#include "editor/text/ScriptFile.h"
#include "editor/tools/PerlProcess.h"
#include "editor/tools/ScriptRunner.h"
#include "editor/windows/MainWindow.h"
#include "editor/windows/ScriptRunCommands.h"
#include "editor/windows/SyntaxCheckWindow.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// A CGI script of `lines` lines: subs, hashes, loops and prints, with one
// warning-free body so that Perl does its full compile.
QByteArray script(int lines)
{
    QByteArray s = "#!/usr/bin/perl -w\nuse strict;\nmy %form;\n";
    int n = 3;
    for (int i = 0; n + 8 <= lines - 2; ++i, n += 8) {
        s += "sub handler_" + QByteArray::number(i) + " {\n";
        s += "    my ($name, $value) = @_;\n";
        s += "    $form{$name} = $value if defined $value;\n";
        s += "    foreach my $key (sort keys %form) {\n";
        s += "        print \"<tr><td>$key</td><td>$form{$key}</td></tr>\\n\";\n";
        s += "    }\n";
        s += "    return scalar(keys %form) + " + QByteArray::number(i) + ";\n";
        s += "}\n";
    }
    while (n < lines - 1) {
        s += "print \"<!-- filler -->\\n\";\n";
        ++n;
    }
    s += "print \"Content-type: text/html\\n\\n\";\n";
    return s;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.cgi"));
    const QByteArray text = script(1000);
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
            return 1;
    }
    const QString perl = findPerl();
    if (perl.isEmpty()) {
        std::fprintf(stderr, "no perl on the search path\n");
        return 1;
    }

    MainWindow form;
    form.show();
    LoadScriptFile(*form.RichTextBox1, path);
    form.CurrentFileName = path;
    form.setWindowTitle(titles::open35 + path.toUpper());
    QAction *item = form.menuItem(QStringLiteral("syntax1"));
    ScriptRunner &runner = scriptRunner(form);
    // Without a sandbox the first check asks once whether the script is trusted.
    QTimer answer;
    answer.setInterval(1);
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            box->button(QMessageBox::Ok)->click();
    });
    answer.start();

    std::vector<double> direct, editor;
    for (int i = 0; i < runs + 1; ++i) {
        // perl -c of the file, as the user would type it.
        QElapsedTimer clock;
        clock.start();
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(perl, {QStringLiteral("-c"), path});
        p.waitForFinished(-1);
        const double directMs = clock.nsecsElapsed() / 1e6;

        // The menu item to the result shown.
        clock.restart();
        item->trigger();
        SyntaxCheckWindow *w = SyntaxCheckWindow::open(form);
        while (runner.isBusy())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        QCoreApplication::processEvents();
        w->repaint();
        const double editorMs = clock.nsecsElapsed() / 1e6;
        if (w->lblSummary->text() != QStringLiteral("bench.cgi syntax OK")) {
            std::fprintf(stderr, "unexpected result: %s\n", qPrintable(w->lblSummary->text()));
            return 1;
        }
        if (i == 0)
            continue; // warm-up
        direct.push_back(directMs);
        editor.push_back(editorMs);
    }
    const double d = median(direct);
    const double e = median(editor);
    std::printf("Check Syntax of a %lld-line script, median of %d runs (sandbox: %s; SCRIVEL3_SANDBOX=off runs without):\n",
                static_cast<long long>(text.count('\n')), runs, ScriptRunner::sandboxed() ? "yes" : "no");
    std::printf("  perl -c directly:              %8.1f ms (min %.1f)\n", d, *std::min_element(direct.begin(), direct.end()));
    std::printf("  menu item to result window:    %8.1f ms (min %.1f)\n", e, *std::min_element(editor.begin(), editor.end()));
    std::printf("  added by the editor:           %8.1f ms\n", e - d);
    std::fflush(stdout);
    // Leaves the windows up a while, to be looked at.
    const int linger = argc > 2 ? std::atoi(argv[2]) : 0;
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < linger * 1000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return 0;
}
