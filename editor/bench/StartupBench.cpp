// Measures, over several fresh processes, the time from process start to the
// main window shown (the splash's one second included) and the resident
// memory of the idle editor a few seconds later.
//
//   EditorStartupBench [runs]      (uses the current QT_QPA_PLATFORM / DISPLAY)
#include "editor/windows/AppIdentity.h"
#include "editor/windows/MainWindow.h"
#include "editor/windows/Startup.h"

#include "BenchSupport.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The parent takes this reading just before fork. The child's reading at its first visible paint
// is subtracted from it to give the startup time.
long long nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Installed on the main window, it notices the first Paint event while the window is visible and
// notes the time. Two idle seconds later it writes "elapsed-ns resident-kB" as one line to the
// pipe and ends the event loop. m_done stops later paints from starting a second timer.
class ShownWatcher : public QObject
{
public:
    ShownWatcher(long long startNs, int out) : m_start(startNs), m_out(out) {}
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (!m_done && e->type() == QEvent::Paint && static_cast<QWidget *>(o)->isVisible()) {
            m_done = true;
            const long long shownNs = nowNs();
            // Idle for two seconds, then read the resident set.
            QTimer::singleShot(2000, [this, shownNs] {
                const std::string line = std::to_string(shownNs - m_start) + " " + std::to_string(bench::residentKb()) + "\n";
                (void)!write(m_out, line.data(), line.size());
                QCoreApplication::exit(0);
            });
        }
        // Returning false lets every event, the first paint included, reach the window as usual.
        return false;
    }

private:
    long long m_start;
    int m_out;
    bool m_done = false;
};

// The child: exactly what the program's entry point does, plus the watcher.
int runEditor(int argc, char **argv, long long startNs, int out)
{
    QApplication app(argc, argv);
    setEditorIdentity(app);
    std::unique_ptr<MainWindow> form(startEditor());
    ShownWatcher watcher(startNs, out);
    form->installEventFilter(&watcher);
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    // The child is this same binary run again with --child, the parent's start time and the pipe's
    // write end. Passing argc as 1 gives Qt only the program name.
    if (argc == 4 && std::string(argv[1]) == "--child")
        return runEditor(1, argv, std::atoll(argv[2]), std::atoi(argv[3]));

    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<double> ms;
    std::vector<long> kb;
    for (int i = 0; i < runs; ++i) {
        int fds[2];
        if (pipe(fds) != 0)
            return 1;
        const long long start = nowNs();
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const std::string s = std::to_string(start), fd = std::to_string(fds[1]);
            // The child replaces itself with a fresh copy of this program, so the editor starts
            // with no state from the parent. The write end of the pipe, opened without
            // close-on-exec, survives the exec. If exec fails, _exit(127) leaves without running
            // exit handlers.
            execl("/proc/self/exe", argv[0], "--child", s.c_str(), fd.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        // The parent closes its copy of the write end. If the child dies without writing, read
        // then sees end of file and returns 0 instead of blocking.
        close(fds[1]);
        char buf[128] = {};
        // One read is taken as the whole report. The last byte of buf stays zero, so sscanf always
        // sees a terminated string.
        const ssize_t n = read(fds[0], buf, sizeof buf - 1);
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        if (n <= 0) {
            std::fprintf(stderr, "run %d: no report from the child\n", i);
            return 1;
        }
        long long ns = 0;
        long rss = 0;
        std::sscanf(buf, "%lld %ld", &ns, &rss);
        ms.push_back(ns / 1e6);
        kb.push_back(rss);
        std::printf("run %d: main window shown after %.1f ms (splash 1000 ms included), idle RSS %.1f MB\n", i, ns / 1e6, rss / 1024.0);
    }
    // The two lists are sorted separately, so the median time and the median memory may come from
    // different runs.
    std::sort(ms.begin(), ms.end());
    std::sort(kb.begin(), kb.end());
    std::printf("median: shown after %.1f ms (%.1f ms beyond the 1 s splash), idle RSS %.1f MB\n", ms[ms.size() / 2],
                ms[ms.size() / 2] - 1000.0, kb[kb.size() / 2] / 1024.0);
    return 0;
}
