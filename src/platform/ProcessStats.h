// Figures about the running process, for the benchmarks' memory columns.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// The most resident memory the process has held so far, in bytes (0 when the system cannot tell).
std::size_t PeakResidentBytes();

// What one run of another program cost, from the kernel's accounting of the ended child.
struct ChildRun {
    double CpuSeconds = 0;  // user + system, microsecond resolution
    double WallSeconds = 0; // from the start to the end of the child
    std::size_t PeakResidentBytes = 0;
    int ExitStatus = 0; // the exit code, or 128 + the signal that ended it
};

// Runs argv[0] (searched in PATH) with the given arguments, inheriting this process's standard
// streams and environment, and waits for it. Throws EPlatformError when it cannot be started.
ChildRun RunAndMeasure(const std::vector<std::string> &argv);

} // namespace platform
