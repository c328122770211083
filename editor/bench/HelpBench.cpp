// Loading help documents into the help window, the way Help and Perl Tutorial
// do: a document in the current folder is found first and loaded by name.
//
//   QT_QPA_PLATFORM=offscreen EditorHelpBench
#include "editor/text/RtfReader.h"
#include "editor/windows/Documents.h"
#include "editor/windows/HelpWindow.h"

#include "BenchSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextDocument>
#include <benchmark/benchmark.h>

namespace {

// About 150 KB of rich text whose one paragraph switches bold on and off
// 15,000 times: 30,000 formatting changes, in short words ("a" bold, "bc"
// not) or, with `words` false, in one unbroken run of letters.
QByteArray manyFormatChanges(bool words)
{
    QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\pard\\f0\\fs20 ";
    for (int i = 0; i < 15000; ++i)
        rtf += words ? "\\b a\\b0 bc " : "\\b ab\\b0 cd";
    rtf += "\\par}";
    return rtf;
}

// Loads `bareName` into a shown help window from a current folder holding
// `data` under that name.
void loadIntoHelpWindow(benchmark::State &state, const QString &bareName, const QByteArray &data)
{
    QTemporaryDir dir;
    QFile f(dir.filePath(bareName));
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()) {
        state.SkipWithError("cannot write the document");
        return;
    }
    f.close();
    const QString oldCwd = QDir::currentPath();
    QDir::setCurrent(dir.path());
    HelpWindow help;
    help.resize(1200, 850);
    help.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        if (!help.loadDocument(bareName))
            state.SkipWithError("the document did not load");
        QCoreApplication::processEvents();
    }
    QDir::setCurrent(oldCwd);
    state.counters["bytes"] = double(data.size());
}

void BM_LoadManyFormatChanges(benchmark::State &state)
{
    loadIntoHelpWindow(state, documents::tutorial, manyFormatChanges(true));
}

void BM_LoadManyFormatChangesInOneWord(benchmark::State &state)
{
    loadIntoHelpWindow(state, documents::tutorial, manyFormatChanges(false));
}

void BM_ReadManyFormatChanges(benchmark::State &state)
{
    const QByteArray rtf = manyFormatChanges(true);
    for (auto _ : state) {
        QTextDocument doc;
        readRtf(rtf, doc);
        benchmark::DoNotOptimize(doc.characterCount());
    }
    state.counters["bytes"] = double(rtf.size());
}

void BM_LoadBundledHelp(benchmark::State &state)
{
    QFile f(QStringLiteral(SCRIVEL3_SOURCE_DOCS "/scrivel3.rtf"));
    if (!f.open(QIODevice::ReadOnly)) {
        state.SkipWithError("no bundled help document");
        return;
    }
    loadIntoHelpWindow(state, documents::help, f.readAll());
}

} // namespace

BENCHMARK(BM_LoadManyFormatChanges)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadManyFormatChangesInOneWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadManyFormatChanges)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBundledHelp)->Unit(benchmark::kMillisecond);

BENCH_QT_MAIN()
