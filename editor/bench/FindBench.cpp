// Find Next in a 10 MB script, through the main window's real surface: one
// click that finds the next occurrence, and one that searches the whole rest
// of the text in vain and returns the caret to the beginning.
//
//   QT_QPA_PLATFORM=offscreen EditorFindBench
#include "editor/text/FindEngine.h"
#include "editor/text/RichTextBox.h"
#include "editor/windows/FindWindow.h"
#include "editor/windows/MainWindow.h"

#include "BenchSupport.h"

#include <QApplication>
#include <benchmark/benchmark.h>

namespace {

// About 10 MB of Perl in lines of ordinary length.
QString bigScript()
{
    QString s = QStringLiteral("#!usr/local/bin/perl/\r\n");
    int n = 0;
    while (s.size() < 10 * 1000 * 1000)
        s += QStringLiteral("my $value%1 = \"some text\"; print \"<b>$value</b>\\n\";\r\n").arg(n++);
    return s;
}

MainWindow &mainWindow()
{
    static MainWindow *form = [] {
        auto *f = new MainWindow;
        f->RichTextBox1->setText(bigScript());
        f->show();
        QCoreApplication::processEvents();
        return f;
    }();
    return *form;
}

void BM_FindNextOccurrence(benchmark::State &state)
{
    RichTextBox &rtb = *mainWindow().RichTextBox1;
    // Half-way down, so the click walks a long way through the text.
    rtb.setSelStart(int(rtb.text().size() / 2));
    for (auto _ : state) {
        FindNext(rtb, QStringLiteral("print"));
        benchmark::DoNotOptimize(rtb.textCursor().position());
    }
}
BENCHMARK(BM_FindNextOccurrence)->Unit(benchmark::kMillisecond);

void BM_FindNextNothingFound(benchmark::State &state)
{
    RichTextBox &rtb = *mainWindow().RichTextBox1;
    rtb.setSelStart(0);
    // Nothing found puts the caret at 0, so every click searches the whole text.
    for (auto _ : state) {
        FindNext(rtb, QStringLiteral("not in the script"));
        benchmark::DoNotOptimize(rtb.textCursor().position());
    }
}
BENCHMARK(BM_FindNextNothingFound)->Unit(benchmark::kMillisecond);

// A click right after an edit: the text has to be read out of the document again.
void BM_FindNextAfterAnEdit(benchmark::State &state)
{
    RichTextBox &rtb = *mainWindow().RichTextBox1;
    for (auto _ : state) {
        state.PauseTiming();
        rtb.textCursor().insertText(QStringLiteral("x"));
        state.ResumeTiming();
        FindNext(rtb, QStringLiteral("print"));
        benchmark::DoNotOptimize(rtb.textCursor().position());
    }
}
BENCHMARK(BM_FindNextAfterAnEdit)->Unit(benchmark::kMillisecond);

// What Find keeps up to date costs each keystroke in the long script.
void BM_KeystrokeAfterFind(benchmark::State &state)
{
    RichTextBox &rtb = *mainWindow().RichTextBox1;
    FindNext(rtb, QStringLiteral("print"));
    for (auto _ : state)
        rtb.textCursor().insertText(QStringLiteral("x"));
}
BENCHMARK(BM_KeystrokeAfterFind)->Unit(benchmark::kMillisecond);

} // namespace

BENCH_QT_MAIN()
