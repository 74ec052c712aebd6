// Small containers shared by the engine.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vintrel {

class TPDFObject;

// A set of integers in 65536-wide blocks. A block starts as a sorted list of its low halves and
// becomes 65536 flags once the list would take as much room, so memory follows the number of
// entries however widely a file spreads its numbers.
class TVTLSortedUniqueIntegerList
{
public:
    // True when the value was not yet present.
    bool Add(std::int32_t value);
    bool Contains(std::int32_t value) const;
    void Clear();
    std::size_t Count() const noexcept { return FCount; }

private:
    struct TBlock
    {
        std::vector<std::uint16_t> Sparse; // ascending, while Dense is empty
        std::unique_ptr<std::bitset<65536>> Dense;
    };
    std::unordered_map<std::int32_t, TBlock> FBlocks;
    std::size_t FCount = 0;
};

// Texts with an attached object each, in insertion order until sorted.
class TVintrelStringList
{
public:
    struct TItem
    {
        std::string Text;
        TPDFObject* Object = nullptr;
    };

    int Add(std::string text, TPDFObject* object = nullptr);
    int Count() const noexcept { return static_cast<int>(FItems.size()); }
    const TItem& operator[](int index) const { return FItems.at(static_cast<std::size_t>(index)); }
    // The first item with the text (binary search once sorted), or -1.
    int IndexOf(std::string_view text) const;
    // The object of the first item with the text, or nullptr.
    TPDFObject* ObjectOf(std::string_view text) const;
    // Ascending by text, byte for byte; equal texts keep their order.
    void Sort();
    void Clear();

private:
    std::vector<TItem> FItems;
    bool FSorted = false;
};

} // namespace vintrel
