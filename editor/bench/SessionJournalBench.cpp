// The journal of unsaved work with a 10 MB script loaded: what a keystroke
// costs the user-interface thread because of the journal, what the copy at
// the end of the debounce costs it, and how long the writer thread takes to
// write the journal.
//
//   SessionJournalBench [keystrokes]    (QT_QPA_PLATFORM=offscreen is fine)
#include "editor/session/JournalWriter.h"
#include "editor/text/RichTextBox.h"
#include "editor/windows/MainWindow.h"
#include "editor/windows/SessionJournal.h"

#include <QApplication>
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
    std::printf("end of the debounce, UI thread (copy of the 10 MB text, hand-over): median %.2f ms\n", median(copy));
    std::printf("journal write of the 10 MB script on the writer (line breaks, compare, encode, write, fsync, rename): median %.1f ms\n",
                median(write));

    // The writer's own work, timed on its own, the same request each time.
    JournalRequest r;
    const QString text = journaled.RichTextBox1->document()->toRawText();
    r.script.text = [text] { return RichTextBox::toCrLf(text); };
    r.script.title = journaled.windowTitle();
    std::vector<double> direct;
    for (int i = 0; i < 5; ++i) {
        bool onDisk = false;
        QString error;
        const auto t = Clock::now();
        if (!writeJournal(state.filePath(QStringLiteral("direct.journal")), r, &onDisk, &error))
            return 1;
        direct.push_back(msSince(t));
    }
    std::printf("writeJournal of 10 MB, timed alone: median %.1f ms\n", median(direct));
    return 0;
}
