// The journal of unsaved work with a 10 MB script loaded: what a keystroke
// costs the user-interface thread because of the journal, what a whole copy
// and the copy in slices at the end of the debounce cost it, and how long
// the writer thread takes to write the journal.
//
//   SessionJournalBench [keystrokes]    (QT_QPA_PLATFORM=offscreen is fine)
#include "editor/text/LineBreaks.h"
#include "editor/text/ScriptFile.h"
#include "editor/windows/ScriptFileCommands.h"
#include "editor/text/RichTextBox.h"
#include "editor/windows/MainWindow.h"
#include "editor/windows/SessionJournal.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QString tenMegabytes()
{
    const QString line = QStringLiteral("print \"Content-type: text/html\\n\\n\"; # a line of a long script\r\n");
    QString s;
    s.reserve(10 * 1024 * 1024 + line.size());
    while (s.size() < 10 * 1024 * 1024)
        s += line;
    return s;
}

// Median time of one keystroke (press and release of a letter) in the middle
// of the script.
double keystrokeMs(MainWindow &form, int count)
{
    RichTextBox *rtb = form.RichTextBox1;
    rtb->setSelStart(5 * 1024 * 1024);
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        const auto t = Clock::now();
        QApplication::sendEvent(rtb, &press);
        QApplication::sendEvent(rtb, &release);
        times.push_back(msSince(t));
    }
    return median(times);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int keys = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
    QTemporaryDir state;
    const QString script = tenMegabytes();

    MainWindow plain;
    plain.RichTextBox1->setText(script);
    MainWindow journaled;
    journaled.RichTextBox1->setText(script);
    auto *journal = new SessionJournal(journaled, state.path());
    if (!journal->isActive())
        return 1;

    // Alternate the two windows so that neither gets a warmer cache.
    std::vector<double> without, with;
    for (int round = 0; round < 5; ++round) {
        without.push_back(keystrokeMs(plain, keys / 5));
        with.push_back(keystrokeMs(journaled, keys / 5));
    }
    const double base = median(without);
    const double withJournal = median(with);
    std::printf("keystroke, 10 MB script: %.3f ms without the journal, %.3f ms with it: %.3f ms for the journal\n", base,
                withJournal, withJournal - base);

    // The debounce ends: the UI thread copies the texts and hands them over;
    // the writer makes and writes the 10 MB journal.
    std::vector<double> copy, write;
    for (int i = 0; i < 5; ++i) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
        QApplication::sendEvent(journaled.RichTextBox1, &press);
        auto t = Clock::now();
        journal->writeNow();
        copy.push_back(msSince(t));
        t = Clock::now();
        journal->waitIdle();
        write.push_back(msSince(t));
    }
    std::printf("a write asked for at once, UI thread (whole copy of the 10 MB text, hand-over): median %.2f ms\n", median(copy));
    std::printf("journal write of the 10 MB script on the writer (compare, encode, write, fsync, rename): median %.1f ms\n",
                median(write));

    // The copy the debounce makes, a slice at a time: the whole of it, and
    // the longest the window's thread is held by one slice.
    std::vector<double> whole, longest;
    for (int i = 0; i < 5; ++i) {
        FileTextCopy copy(*journaled.RichTextBox1->document());
        double sum = 0;
        double worst = 0;
        for (;;) {
            const auto t = Clock::now();
            const bool done = copy.step(64 * 1024);
            const double ms = msSince(t);
            sum += ms;
            worst = std::max(worst, ms);
            if (done)
                break;
        }
        whole.push_back(sum);
        longest.push_back(worst);
    }
    std::printf("copy of the 10 MB text in slices of 64 K characters: median %.1f ms in all, longest slice median %.2f ms\n",
                median(whole), median(longest));

    // The window as a user meets it (run under Xvfb for a real X session):
    // a 10 MB script opened from its file, one keystroke, and the longest the
    // window's thread is away from its events in the 5 s after it, with the
    // journal on and its usual delay.
    {
        const QString path = state.filePath(QStringLiteral("ten.pl"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(encodeScriptText(script));
        f.close();
        QTemporaryDir folder;
        MainWindow form;
        auto *j = new SessionJournal(form, folder.path());
        form.show();
        openScriptFile(form, path, titles::open35, titles::open30);
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 3000)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        j->waitIdle();
        auto longestWait = [&](double seconds) {
            QElapsedTimer clock;
            clock.start();
            qint64 last = clock.nsecsElapsed();
            double worst = 0;
            QTimer tick;
            tick.setTimerType(Qt::PreciseTimer);
            QObject::connect(&tick, &QTimer::timeout, [&] {
                const qint64 now = clock.nsecsElapsed();
                worst = std::max(worst, (now - last) / 1e6);
                last = now;
            });
            tick.start(1);
            QEventLoop loop;
            QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
            loop.exec();
            return worst;
        };
        const double idle = longestWait(2);
        form.RichTextBox1->setSelStart(5 * 1024 * 1024);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier, QStringLiteral("c"));
        QApplication::sendEvent(form.RichTextBox1, &press);
        const double afterEdit = longestWait(5);
        std::printf("longest wait of the window's thread, 10 MB script opened and shown: %.1f ms idle, %.1f ms in the 5 s after "
                    "one keystroke (journal on, written %s)\n",
                    idle, afterEdit, QFile::exists(j->journalPath()) ? "yes" : "no");
    }
    return 0;
}
