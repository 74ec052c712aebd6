// GIF's variable-length LZW over 8-bit pixels, written as data sub-blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vintrel {

// Buffers bytes and writes them as sub-blocks: a length byte and up to 255 bytes.
class TGIFStream
{
public:
    explicit TGIFStream(std::string& out) : FOut(out) {}
    void Put(std::uint8_t byte)
    {
        FBuffer[FCount++] = byte;
        if (FCount == sizeof FBuffer)
            Flush();
    }
    // Writes what is buffered; called explicitly, since a destructor must not throw.
    void Flush();

private:
    std::string& FOut;
    std::uint8_t FBuffer[255];
    std::size_t FCount = 0;
};

// The LZW string table: 8009 slots of (prefix << 8 | pixel) << 12 | code.
class THashTable
{
public:
    THashTable() : FSlots(Size) { Clear(); }
    void Clear();
    // The code of (prefix, pixel), or -1.
    int Find(std::uint32_t key) const
    {
        for (std::size_t slot = Hash(key);; slot = slot + 1 == Size ? 0 : slot + 1) {
            const std::uint32_t entry = FSlots[slot];
            if ((entry >> 12) == EmptyKey)
                return -1;
            if ((entry >> 12) == key)
                return static_cast<int>(entry & 0xFFFu);
        }
    }
    void Insert(std::uint32_t key, int code);

private:
    static constexpr std::size_t Size = 8009;
    static constexpr std::uint32_t EmptyKey = 0xFFFFF;
    // Keys stay below 4095 << 8, so the all-ones key never occurs; at most 3837 codes are
    // entered between clears, so the probing always meets an empty slot.
    static std::size_t Hash(std::uint32_t key) { return (key ^ (key >> 4)) % Size; }

    std::vector<std::uint32_t> FSlots;
};

class TGIFEncoder
{
public:
    // Writes the minimum code size (8), the LZW data of the pixels as sub-blocks and the
    // zero-length terminator block.
    static void Encode(const std::uint8_t* pixels, std::size_t count, std::string& out);
};

} // namespace vintrel
