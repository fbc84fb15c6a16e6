// Memory for large pictures in whole 2 MB pages where the kernel offers them (transparent huge
// pages on request), so filling a picture of tens of megabytes takes a few dozen page faults
// instead of thousands. The memory comes zero-filled from the kernel.
#pragma once

#include <cstddef>

namespace platform {

// Sizes from which AllocateLarge is worth its system calls.
constexpr std::size_t kLargeMemoryThreshold = std::size_t(4) << 20;

// At least `size` bytes, aligned to 2 MB; raises std::bad_alloc when the system has no room.
void *AllocateLarge(std::size_t size);
// Returns memory from AllocateLarge; `size` is the size it was asked for.
void FreeLarge(void *memory, std::size_t size) noexcept;

} // namespace platform
