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

// A set of integers held as blocks of 65536 flags, made on first use: numbers from a file cost
// one block per 65536-wide range they touch, however large they are.
class TVTLSortedUniqueIntegerList
{
public:
    // True when the value was not yet present.
    bool Add(std::int32_t value);
    bool Contains(std::int32_t value) const;
    void Clear();
    std::size_t Count() const noexcept { return FCount; }

private:
    using TBlock = std::bitset<65536>;
    std::unordered_map<std::int32_t, std::unique_ptr<TBlock>> FBlocks;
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
