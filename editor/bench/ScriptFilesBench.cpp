// The tag scan on a 1 MB HTML page, Open and Save of a 10 MB script (beside a
// bare QPlainTextEdit::setPlainText of the same text), and Tagwell's Open of
// a 3 MB page of 200,000 tags, through the editor's real surfaces and commands.
//
//   QT_QPA_PLATFORM=offscreen EditorScriptFilesBench
#include "editor/text/RichTextBox.h"
#include "editor/text/ScriptFile.h"
#include "editor/text/TagScan.h"
#include "editor/authoring/TagwellWindow.h"
#include "editor/windows/MainWindow.h"
#include "editor/windows/ScriptFileCommands.h"

#include "BenchSupport.h"

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

namespace {

// About 1 MB of HTML, about 40,000 tags, in lines of list items.
QString htmlPage()
{
    // Each list item line is 51 characters, because arg(row, 6) pads the number with spaces to
    // six. The loop therefore runs about 19,600 times, and two tags per line give the roughly
    // 40,000 tags.
    QString page = QStringLiteral("<html><head><title>Bench</title></head><body>\r\n<ul>\r\n");
    int row = 0;
    while (page.size() < 1000 * 1000)
        page += QStringLiteral("<li>item number %1 of the long list here</li>\r\n").arg(row++, 6);
    page += QStringLiteral("</ul></body></html>\r\n");
    return page;
}

// About 10 MB of Perl in lines of ordinary length.
QByteArray bigScript()
{
    QByteArray s = "#!usr/local/bin/perl/\r\n";
    int n = 0;
    // The loop stops at the first size of 10,000,000 bytes or more, so the script always ends on a
    // whole CRLF line.
    while (s.size() < 10 * 1000 * 1000)
        s += "my $value" + QByteArray::number(n++) + " = \"some text\"; print \"<b>$value</b>\\n\";\r\n";
    return s;
}

// Each iteration times setText of the whole page plus one processEvents pass. That way, the events
// left pending by the new text count toward the load. The tag and character counters are computed
// after the timed loop and add nothing to the timing.
void BM_LoadHtmlPage(benchmark::State &state)
{
    const QString page = htmlPage();
    RichTextBox box;
    box.resize(800, 600);
    box.show();
    for (auto _ : state) {
        box.setText(page);
        QCoreApplication::processEvents();
    }
    state.counters["tags"] = double(FindTags(page).size());
    state.counters["chars"] = double(page.size());
}

void BM_HighlightHtmlPage(benchmark::State &state)
{
    const QString page = htmlPage();
    RichTextBox box;
    box.resize(800, 600);
    box.show();
    for (auto _ : state) {
        // The page is reloaded in each iteration so that every highlight starts from the same
        // text. The reload is paused out of the timing, so only HighlightTags and the events it
        // leaves pending are measured.
        state.PauseTiming();
        box.setText(page);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        HighlightTags(box);
        QCoreApplication::processEvents();
    }
}

// About 3 MB of HTML with 200,000 tags: table rows of five short cells.
QByteArray tagPage()
{
    // The count starts at 3 for the html, body and table openings. Each row adds 12 tags (tr and
    // five td, each opened and closed). The loop stops after 16,667 rows. At 180 bytes a row, that
    // is about 3.0 MB.
    QByteArray page = "<html><body><table>\n";
    int tags = 3;
    for (int row = 0; tags < 200000; ++row) {
        page += "<tr>";
        for (int cell = 0; cell < 5; ++cell)
            page += "<td>cell " + QByteArray::number(row * 5 + cell).rightJustified(20, '0') + "</td>";
        page += "</tr>\n";
        tags += 12;
    }
    page += "</table></body></html>\n";
    return page;
}

// A bare QPlainTextEdit, without wrapping, takes the same decoded text as the editor's own load.
// This gives a baseline beside BM_OpenScript10MB. Decoding happens once before the loop and is not
// timed.
void BM_SetPlainText10MB(benchmark::State &state)
{
    const QString text = decodeScriptText(bigScript());
    QMainWindow window;
    auto *edit = new QPlainTextEdit(&window);
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    window.setCentralWidget(edit);
    window.resize(1024, 768);
    window.show();
    for (auto _ : state) {
        edit->setPlainText(text);
        QCoreApplication::processEvents();
    }
}

void BM_TagwellOpen3MB(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("page.htm"));
    const QByteArray page = tagPage();
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(page);
    }
    MainWindow form;
    form.show();
    TagwellWindow *w = TagwellWindow::open(form);
    // Whenever the window asks for a file name, in any mode, it gets the page's path. Each click
    // of Command1 thus opens the same file with no answer needed.
    w->CommonDialog1->ask = [file](PersistentFileDialog::Mode, const PersistentFileDialog &) { return file; };
    QPushButton *open = w->button(QStringLiteral("Command1"));
    for (auto _ : state) {
        open->click();
        QCoreApplication::processEvents();
    }
    // The page is plain ASCII, so reading it as Latin-1 gives the same characters the window saw.
    state.counters["tags"] = double(FindTags(QString::fromLatin1(page)).size());
    state.counters["bytes"] = double(page.size());
}

void BM_OpenScript10MB(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("big.pl"));
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(bigScript());
    }
    MainWindow form;
    form.resize(1024, 768);
    form.show();
    // Resident memory is read before the first load and after the last one. The difference shows
    // what three loads into the same RichTextBox1 leave held.
    const long before = bench::residentKb();
    for (auto _ : state) {
        LoadScriptFile(*form.RichTextBox1, file);
        QCoreApplication::processEvents();
    }
    state.counters["rss_MB"] = double(bench::residentKb()) / 1024.0;
    state.counters["rss_before_MB"] = double(before) / 1024.0;
}

void BM_SaveScript10MB(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("big.pl"));
    MainWindow form;
    form.show();
    form.RichTextBox1->setText(decodeScriptText(bigScript()));
    // CurrentFileName and the title are set by hand so that SaveScript has a named file to write.
    // The file does not exist until the first iteration creates it, and the bytes counter reads
    // its size after the last save.
    form.CurrentFileName = file;
    form.setWindowTitle(titles::open35 + file.toUpper());
    for (auto _ : state)
        SaveScript(form);
    state.counters["bytes"] = double(QFile(file).size());
}

// Each benchmark runs exactly three timed iterations, reported in milliseconds.
BENCHMARK(BM_LoadHtmlPage)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HighlightHtmlPage)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SetPlainText10MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenScript10MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveScript10MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TagwellOpen3MB)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCH_QT_MAIN()
