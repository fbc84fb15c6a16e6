// Figures about the running process, for the benchmarks' memory columns.
#pragma once

#include <cstddef>

namespace platform {

// The most resident memory the process has held so far, in bytes (0 when the system cannot tell).
std::size_t PeakResidentBytes();

} // namespace platform
