#pragma once

// What the editor's benchmark programs share.

#include <QApplication>

#include <cstdlib>
#include <fstream>
#include <string>

namespace bench {

// Resident memory of this process, in kB (-1 when it cannot be read).
inline long residentKb()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

} // namespace bench

// Entry point of a Google Benchmark program that drives real widgets.
#define BENCH_QT_MAIN()                                                                                                \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        QApplication app(argc, argv);                                                                                  \
        benchmark::Initialize(&argc, argv);                                                                            \
        benchmark::RunSpecifiedBenchmarks();                                                                           \
        benchmark::Shutdown();                                                                                         \
        return 0;                                                                                                      \
    }
