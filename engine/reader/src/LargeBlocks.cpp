/*
 * Reserves anonymous private memory whose start and length are both whole multiples of a 2 MiB
 * huge page, then asks the kernel to back it with huge pages. FreeLargeBlock recomputes the same
 * rounded length from the requested size, so it must get the size the block was allocated with.
 */
#include "LargeBlocks.h"

#include <cstdint>
#include <new>
#include <sys/mman.h>

namespace vintrel {

namespace {

constexpr std::size_t HugePage = std::size_t{2} << 20;

std::size_t MappedSize(std::size_t size) noexcept
{
    // Rounds up to a whole huge page: 3 MiB becomes 4 MiB, while exactly 2 MiB stays 2 MiB.
    return (size + HugePage - 1) / HugePage * HugePage;
}

} // namespace

void* AllocateLargeBlock(std::size_t size)
{
    if (size == 0 || size > (std::size_t{1} << 46))
        throw std::bad_alloc();
    const std::size_t mapped = MappedSize(size);
    // Mapped one huge page larger, then cut to a boundary, so the whole block can be huge.
    void* raw = ::mmap(nullptr, mapped + HugePage, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + HugePage - 1) / HugePage * HugePage;
    // Unmaps the slack before the boundary, then the slack after the block's end.
    if (aligned > start)
        ::munmap(raw, aligned - start);
    const std::uintptr_t end = start + mapped + HugePage;
    if (end > aligned + mapped)
        ::munmap(reinterpret_cast<void*>(aligned + mapped), end - (aligned + mapped));
    void* block = reinterpret_cast<void*>(aligned);
    ::madvise(block, mapped, MADV_HUGEPAGE);
    return block;
}

void FreeLargeBlock(void* block, std::size_t size) noexcept
{
    if (block != nullptr)
        ::munmap(block, MappedSize(size));
}

} // namespace vintrel
