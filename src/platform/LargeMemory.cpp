#include "platform/LargeMemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace platform {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

std::size_t roundUp(std::size_t size) { return (size + kHugePage - 1) / kHugePage * kHugePage; }

} // namespace

void *AllocateLarge(std::size_t size)
{
    if (size == 0 || size > SIZE_MAX - 2 * kHugePage)
        throw std::bad_alloc();
    const std::size_t length = roundUp(size);
    // One huge page more than needed, then the unaligned ends are given back: the kernel can back
    // only 2 MB-aligned ranges with huge pages.
    void *raw = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start)
        ::munmap(raw, aligned - start);
    const std::size_t tail = (start + length + kHugePage) - (aligned + length);
    if (tail)
        ::munmap(reinterpret_cast<void *>(aligned + length), tail);
    // Only advice: where huge pages are off, the memory works in small pages all the same.
    ::madvise(reinterpret_cast<void *>(aligned), length, MADV_HUGEPAGE);
    return reinterpret_cast<void *>(aligned);
}

void FreeLarge(void *memory, std::size_t size) noexcept
{
    if (memory)
        ::munmap(memory, roundUp(size));
}

} // namespace platform
