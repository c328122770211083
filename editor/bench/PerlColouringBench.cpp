// Perl colouring on a 10 MB script, on against off in the same run: Open of
// the file up to the first painted screen, and 50 keystrokes in the middle of
// it (each one painted). The ratios should stay within 1.1. Times are the
// CPU time of the window's thread, so a machine busy with other work skews
// them less than the clock on the wall would.
//
//   QT_QPA_PLATFORM=offscreen EditorPerlColouringBench [rounds] [keystrokes] [lines]
//
// With lines > 1 the keystrokes are typed on that many lines in turn (for a
// profile of typing alone).
#include "editor/text/PerlHighlighter.h"
#include "editor/text/RichTextBox.h"
#include "editor/text/ScriptFile.h"
#include "editor/windows/MainWindow.h"
#include "editor/windows/PerlColouringCommands.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTextBlock>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <vector>

namespace {

// About 10 MB of Perl in lines of ordinary length, with a sub, a here-document
// and POD now and then, as real scripts have.
QByteArray bigScript()
{
    QByteArray s = "#!/usr/bin/perl -w\r\nuse strict;\r\n";
    int n = 0;
    while (s.size() < 10 * 1000 * 1000) {
        s += "my $value" + QByteArray::number(n) + " = \"some text\"; print \"<b>$value</b>\\n\"; # note\r\n";
        if (n % 200 == 0)
            s += "sub f" + QByteArray::number(n) + " { my ($x) = @_; $x =~ s{a}{b}g; return $x / 2; }\r\n"
                 "print <<EOT;\r\nHello $ENV{USER}\r\nEOT\r\n=pod\r\n\r\nSome words.\r\n\r\n=cut\r\n";
        ++n;
    }
    return s;
}

// CPU time of this thread, in ms.
double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void settle(PerlHighlighter &h)
{
    while (!h.isComplete())
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

double openMs(MainWindow &form, const QString &file)
{
    const double start = cpuMs();
    LoadScriptFile(*form.RichTextBox1, file);
    QCoreApplication::processEvents();
    return cpuMs() - start;
}

int keystrokes = 50;
int lines = 1;

double typeMs(MainWindow &form, const QString &first, int line);

// Keystrokes in the middle of the script; `first` is typed first.
double typeMs(MainWindow &form, const QString &first)
{
    double ms = 0;
    for (int i = 0; i < lines; ++i)
        ms += typeMs(form, first, form.RichTextBox1->document()->blockCount() / 2 + i * 2);
    return ms;
}

double typeMs(MainWindow &form, const QString &first, int line)
{
    RichTextBox *box = form.RichTextBox1;
    QTextCursor c(box->document()->findBlockByNumber(line));
    c.movePosition(QTextCursor::EndOfBlock);
    box->setTextCursor(c);
    box->ensureCursorVisible();
    box->setFocus();
    QCoreApplication::processEvents();
    const double start = cpuMs();
    for (int i = 0; i < keystrokes; ++i) {
        const QString text = i == 0 && !first.isEmpty() ? first : QStringLiteral("x");
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, text);
        QApplication::sendEvent(box, &press);
        QApplication::sendEvent(box, &release);
        QCoreApplication::processEvents();
    }
    return cpuMs() - start;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (argc > 2)
        keystrokes = std::max(1, std::atoi(argv[2]));
    if (argc > 3)
        lines = std::max(1, std::atoi(argv[3]));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("big.pl"));
    const QByteArray script = bigScript();
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(script) != script.size())
            return 1;
    }
    MainWindow form;
    form.resize(1280, 900);
    form.show();
    QCoreApplication::processEvents();
    PerlHighlighter *h = perlHighlighter(form);

    std::vector<double> open[2], type[2], quote[2];
    for (int r = 0; r < rounds; ++r) {
        for (int on = 0; on < 2; ++on) {
            if (qEnvironmentVariableIsSet("BENCH_ONLY") && qEnvironmentVariableIntValue("BENCH_ONLY") != on)
                continue;
            h->setEnabled(on);
            open[on].push_back(openMs(form, file));
            settle(*h);
            type[on].push_back(typeMs(form, QString()));
            settle(*h);
            // A quote opens a string that runs to the next one: the worst case.
            quote[on].push_back(typeMs(form, QStringLiteral("\"")));
            settle(*h);
        }
    }
    std::printf("10 MB script (%lld bytes, %d lines), median of %d rounds\n", static_cast<long long>(script.size()),
                form.RichTextBox1->document()->blockCount(), rounds);
    std::printf("%-40s %10s %10s %7s\n", "(CPU time of the window's thread)", "off ms", "on ms", "on/off");
    auto row = [](const QByteArray &name, const std::vector<double> *v) {
        std::printf("%-40s %10.1f %10.1f %7.2f\n", name.constData(), median(v[0]), median(v[1]), median(v[1]) / median(v[0]));
    };
    row("open to first screen", open);
    const QByteArray n = QByteArray::number(keystrokes);
    row(n + " keystrokes in the middle", type);
    row(n + " keystrokes, the first a quote", quote);
    return 0;
}
