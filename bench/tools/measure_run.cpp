// The timer of scripts/bench.sh: runs a program as a child and appends what it cost, from the
// kernel's accounting of that child (getrusage of children, microseconds, as for every peer), as
// one line "CPU-SECONDS WALL-SECONDS PEAK-KB" to a file. GNU time gives only hundredths, too
// coarse for starts of a few dozen milliseconds.
//   measure_run OUT-FILE PROGRAM [ARGUMENT...]
// Exits with the child's status (128 + signal when a signal ended it).
#include "platform/ProcessStats.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: measure_run OUT-FILE PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    try {
        const platform::ChildRun run = platform::RunAndMeasure(std::vector<std::string>(argv + 2, argv + argc));
        std::FILE *out = std::fopen(argv[1], "a");
        if (!out || std::fprintf(out, "%.6f %.6f %zu\n", run.CpuSeconds, run.WallSeconds, run.PeakResidentBytes / 1024) < 0 ||
            std::fclose(out) != 0) {
            std::fprintf(stderr, "measure_run: cannot write %s\n", argv[1]);
            return 2;
        }
        return run.ExitStatus;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "measure_run: %s\n", e.what());
        return 2;
    }
}
