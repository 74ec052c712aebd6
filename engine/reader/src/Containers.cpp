/*
 * Integer sets and string lists. TVTLSortedUniqueIntegerList splits each value into a block key
 * (the high bits) and a 16-bit position inside that block. A block keeps its positions as a sorted
 * vector until the vector holds MaxSparseEntries, then switches to a 65536-bit bitset for good.
 * TVintrelStringList pairs texts with object pointers. IndexOf searches it linearly until Sort is
 * called, and binary-searches it after that, until the next Add or Clear.
 */
#include "vintrel/reader/Containers.h"

#include <algorithm>

namespace vintrel {

namespace {

// Widening before the arithmetic shift keeps the sign. For example, 70000 goes to block 1 and -1
// goes to block -1.
std::int32_t BlockOf(std::int32_t value) noexcept
{
    return static_cast<std::int32_t>(static_cast<std::int64_t>(value) >> 16);
}

// The low 16 bits give the position inside the block. For example, 70000 gives 4464 and -1 gives
// 65535.
std::uint16_t BitOf(std::int32_t value) noexcept
{
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) & 0xFFFFu);
}

// A list of this many 2-byte entries is as large as the 8 KiB of flags.
constexpr std::size_t MaxSparseEntries = 4096;

} // namespace

bool TVTLSortedUniqueIntegerList::Add(std::int32_t value)
{
    // operator[] creates the block on first use. A value already present always finds its block
    // existing.
    TBlock& block = FBlocks[BlockOf(value)];
    const std::uint16_t bit = BitOf(value);
    if (block.Dense) {
        if (block.Dense->test(bit))
            return false;
        block.Dense->set(bit);
    } else {
        auto it = std::lower_bound(block.Sparse.begin(), block.Sparse.end(), bit);
        if (it != block.Sparse.end() && *it == bit)
            return false;
        // The 4097th distinct position of a block moves every entry into the bitset.
        if (block.Sparse.size() < MaxSparseEntries) {
            block.Sparse.insert(it, bit);
        } else {
            auto dense = std::make_unique<std::bitset<65536>>();
            for (std::uint16_t present : block.Sparse)
                dense->set(present);
            dense->set(bit);
            block.Dense = std::move(dense);
            // Swapping with an empty vector releases the capacity, which clear alone would keep.
            std::vector<std::uint16_t>().swap(block.Sparse);
        }
    }
    // FCount counts only new values, because duplicates returned earlier.
    ++FCount;
    return true;
}

bool TVTLSortedUniqueIntegerList::Contains(std::int32_t value) const
{
    auto it = FBlocks.find(BlockOf(value));
    if (it == FBlocks.end())
        return false;
    const TBlock& block = it->second;
    if (block.Dense)
        return block.Dense->test(BitOf(value));
    return std::binary_search(block.Sparse.begin(), block.Sparse.end(), BitOf(value));
}

void TVTLSortedUniqueIntegerList::Clear()
{
    FBlocks.clear();
    FCount = 0;
}

int TVintrelStringList::Add(std::string text, TPDFObject* object)
{
    FItems.push_back({std::move(text), object});
    // Any Add sends IndexOf back to the linear search until Sort runs again.
    FSorted = false;
    return Count() - 1;
}

int TVintrelStringList::IndexOf(std::string_view text) const
{
    if (FSorted) {
        auto it =
            std::lower_bound(FItems.begin(), FItems.end(), text,
                             [](const TItem& item, std::string_view t) { return item.Text < t; });
        return it != FItems.end() && it->Text == text ? static_cast<int>(it - FItems.begin()) : -1;
    }
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        if (FItems[i].Text == text)
            return static_cast<int>(i);
    }
    return -1;
}

TPDFObject* TVintrelStringList::ObjectOf(std::string_view text) const
{
    const int index = IndexOf(text);
    return index >= 0 ? FItems[static_cast<std::size_t>(index)].Object : nullptr;
}

void TVintrelStringList::Sort()
{
    // The sort is stable, so equal texts keep their insertion order. lower_bound then finds the
    // one added first, just as the linear scan does.
    std::stable_sort(FItems.begin(), FItems.end(),
                     [](const TItem& a, const TItem& b) { return a.Text < b.Text; });
    FSorted = true;
}

void TVintrelStringList::Clear()
{
    FItems.clear();
    FSorted = false;
}

} // namespace vintrel
