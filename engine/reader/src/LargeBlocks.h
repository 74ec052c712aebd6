// Memory for large working areas (object stores, page surfaces, decoded samples), taken from
// the system in huge pages where it offers them. Touching fresh memory a small page at a time
// costs a fault per 4 KiB; for areas of megabytes that was a large share of a page's time.
#pragma once

#include <cstddef>
#include <memory>

namespace vintrel {

// Blocks of at least this size are worth their own mapping.
inline constexpr std::size_t LargeBlockMinimum = std::size_t{1} << 20;

// Zero-filled memory of at least size bytes; throws std::bad_alloc when none is left.
void* AllocateLargeBlock(std::size_t size);
// Gives back a block from AllocateLargeBlock with the size it was asked for.
void FreeLargeBlock(void* block, std::size_t size) noexcept;

} // namespace vintrel
