// Open of large LF Perl scripts, side by side with a peer editor, on a real X
// server (run it under Xvfb): each editor is started with the script on its
// command line and timed until a window of it shows the script's name in its
// title; its CPU time and resident memory are read from /proc then. The same
// start without a file is timed too, so the open itself is the difference.
// Pairs alternate which editor goes first. Sizes are decimal megabytes (the
// peer refuses files of 100 MiB and more by default).
//
//   EditorOpenPeerBench SCRIVEL3 PEER [rounds] [sizes in MB...]
//   e.g. DISPLAY=:57 EditorOpenPeerBench build/editor/scrivel3 /usr/bin/featherpad 5 10 50 100
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string titleOf(Display *d, Window w)
{
    static const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    static const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    std::string title;
    if (XGetWindowProperty(d, w, netName, 0, 4096, False, utf8, &type, &format, &count, &after, &data) == Success && data) {
        title.assign(reinterpret_cast<char *>(data), count);
        XFree(data);
    }
    if (title.empty()) {
        char *name = nullptr;
        if (XFetchName(d, w, &name) && name) {
            title = name;
            XFree(name);
        }
    }
    return title;
}

// Whether any top-level window's title holds the text (case ignored).
bool anyTitleHas(Display *d, const std::string &text)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n))
        return false;
    bool found = false;
    for (unsigned int i = 0; i < n && !found; ++i)
        found = lower(titleOf(d, children[i])).find(text) != std::string::npos;
    if (children)
        XFree(children);
    return found;
}

struct Sample
{
    double ms = -1; // start to title
    double cpuMs = 0;
    double rssMb = 0; // settled: unchanged for a second, at least a second after the title
    double peakMb = 0;
    double settledCpuMs = 0; // with the work done after the title (colouring, journal)
};

double cpuMsOf(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), {});
    const auto close = s.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(s.substr(close + 2));
    std::string field;
    std::vector<std::string> fields;
    while (rest >> field)
        fields.push_back(field);
    // utime and stime are fields 14 and 15 of the whole line.
    const double ticks = std::stod(fields.at(11)) + std::stod(fields.at(12));
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

double statusMb(pid_t pid, const char *key)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0)
            return std::stod(line.substr(std::strlen(key))) / 1024.0;
    return 0;
}

// Starts program [file] and waits (watching the X server) until a window
// title holds want.
Sample measure(Display *d, const std::string &program, const std::string &file, const std::string &want, const std::string &home)
{
    Sample s;
    // No window of an earlier run may answer for this one.
    for (int i = 0; i < 500 && anyTitleHas(d, want); ++i)
        usleep(10000);
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        setenv("XDG_STATE_HOME", (home + "/state").c_str(), 1);
        if (file.empty())
            execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
        else
            execl(program.c_str(), program.c_str(), file.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    while (std::chrono::duration<double>(Clock::now() - t0).count() < 120) {
        if (anyTitleHas(d, want)) {
            s.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            s.cpuMs = cpuMsOf(pid);
            break;
        }
        usleep(2000);
    }
    // Work may go on after the title (colouring read in the background, the
    // journal): the figure is taken once the resident size has stopped moving.
    usleep(1000 * 1000);
    double last = statusMb(pid, "VmRSS:");
    for (int still = 0, i = 0; still < 4 && i < 60; ++i) {
        usleep(250 * 1000);
        const double now = statusMb(pid, "VmRSS:");
        still = std::abs(now - last) <= last / 200 ? still + 1 : 0;
        last = now;
    }
    s.rssMb = last;
    s.peakMb = statusMb(pid, "VmHWM:");
    s.settledCpuMs = cpuMsOf(pid);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    XSync(d, False);
    return s;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string range(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    char b[64];
    std::snprintf(b, sizeof b, "%.0f-%.0f", v.front(), v.back());
    return b;
}

std::string makeScript(const std::string &dir, int mb)
{
    const std::string path = dir + "/open" + std::to_string(mb) + "mb.pl";
    std::ofstream f(path, std::ios::binary);
    const std::string line = "print \"Content-type: text/html\\n\\n\"; # line of a long LF script, some text to read\n";
    f << "#!/usr/bin/perl\n";
    for (long long written = 0; written < mb * 1000LL * 1000LL; written += static_cast<long long>(line.size()))
        f << line;
    return path;
}

struct Editor
{
    std::string name;
    std::string program;
    std::string emptyTitle; // what its title holds with no file
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SCRIVEL3 PEER [rounds] [sizes in MB...]\n", argv[0]);
        return 2;
    }
    Display *d = XOpenDisplay(nullptr);
    // A window may go between listing it and reading its title.
    XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    if (!d) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    std::vector<int> sizes;
    for (int i = 4; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {10, 50, 100};

    char dirTemplate[] = "/tmp/openpeer-XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    const Editor editors[2] = {{"scrivel3", argv[1], "untitled.pl"}, {"peer", argv[2], "untitled"}};
    std::printf("load: ");
    std::fflush(stdout);
    std::system("cat /proc/loadavg");

    // The start without a file, for each editor.
    double emptyMs[2], emptyCpu[2];
    for (int e = 0; e < 2; ++e) {
        std::vector<double> ms, cpu;
        for (int r = 0; r < rounds; ++r) {
            const Sample s = measure(d, editors[e].program, "", editors[e].emptyTitle, dir + "/home-" + editors[e].name);
            ms.push_back(s.ms);
            cpu.push_back(s.cpuMs);
        }
        emptyMs[e] = median(ms);
        emptyCpu[e] = median(cpu);
        std::printf("%-8s start without a file: %.0f ms (range %s), CPU %.0f ms\n", editors[e].name.c_str(), emptyMs[e],
                    range(ms).c_str(), emptyCpu[e]);
    }

    for (int mb : sizes) {
        const std::string file = makeScript(dir, mb);
        const std::string base = lower(file.substr(file.rfind('/') + 1));
        std::vector<double> ms[2], cpu[2], rss[2], peak[2], settledCpu[2];
        for (int r = 0; r < rounds; ++r) {
            for (int k = 0; k < 2; ++k) {
                const int e = (r + k) % 2; // alternate who goes first
                const Sample s = measure(d, editors[e].program, file, base, dir + "/home-" + editors[e].name);
                ms[e].push_back(s.ms - emptyMs[e]);
                cpu[e].push_back(s.cpuMs - emptyCpu[e]);
                rss[e].push_back(s.rssMb);
                peak[e].push_back(s.peakMb);
                settledCpu[e].push_back(s.settledCpuMs - emptyCpu[e]);
            }
        }
        for (int e = 0; e < 2; ++e)
            std::printf("%3d MB %-8s open->title %6.0f ms (range %s), CPU %6.0f ms (settled %6.0f ms), RSS settled %6.0f MB "
                        "(range %s), peak %6.0f MB\n",
                        mb, editors[e].name.c_str(), median(ms[e]), range(ms[e]).c_str(), median(cpu[e]),
                        median(settledCpu[e]), median(rss[e]), range(rss[e]).c_str(), median(peak[e]));
        std::printf("%3d MB scrivel3/peer: time %.2fx, CPU %.2fx (settled %.2fx), RSS %.2fx, peak %.2fx\n", mb,
                    median(ms[0]) / median(ms[1]), median(cpu[0]) / median(cpu[1]),
                    median(settledCpu[0]) / median(settledCpu[1]), median(rss[0]) / median(rss[1]),
                    median(peak[0]) / median(peak[1]));
        std::fflush(stdout);
        std::remove(file.c_str());
    }
    std::string cleanup = "rm -rf '" + dir + "'";
    std::system(cleanup.c_str());
    XCloseDisplay(d);
    return 0;
}
