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

// The LZW string table: 8009 slots of (prefix << 8 | pixel) << 12 | code. In front of it, each
// code remembers the last pixel it was extended by and the resulting code: runs and repeated
// patterns then skip the hash, which is most of the encoder's time on a rendered page.
class THashTable
{
public:
    THashTable() : FSlots(Size), FLastExtension(4096) { Clear(); }
    void Clear();
    // The code of (prefix, pixel), or -1.
    int Find(std::uint32_t key)
    {
        std::uint32_t& last = FLastExtension[key >> 8];
        if ((last >> 12) == (key & 0xFFu) + 0x100u)
            return static_cast<int>(last & 0xFFFu);
        for (std::size_t slot = Hash(key);; slot = slot + 1 == Size ? 0 : slot + 1) {
            const std::uint32_t entry = FSlots[slot];
            if ((entry >> 12) == EmptyKey)
                return -1;
            if ((entry >> 12) == key) {
                last = ((key & 0xFFu) + 0x100u) << 12 | (entry & 0xFFFu);
                return static_cast<int>(entry & 0xFFFu);
            }
        }
    }
    void Insert(std::uint32_t key, int code);

private:
    static constexpr std::size_t Size = 8009;
    static constexpr std::uint32_t EmptyKey = 0xFFFFF;
    // Keys stay below 4095 << 8, so the all-ones key never occurs; at most 3837 codes are
    // entered between clears, so the probing always meets an empty slot.
    // 32-bit arithmetic: the modulo becomes a cheaper multiplication than in 64 bits.
    static std::size_t Hash(std::uint32_t key)
    {
        return (key ^ (key >> 4)) % static_cast<std::uint32_t>(Size);
    }

    std::vector<std::uint32_t> FSlots;
    std::vector<std::uint32_t>
        FLastExtension; // per prefix code: (0x100 | pixel) << 12 | code, 0 if none
};

class TGIFEncoder
{
public:
    // Writes the minimum code size (8), the LZW data of the pixels as sub-blocks and the
    // zero-length terminator block.
    static void Encode(const std::uint8_t* pixels, std::size_t count, std::string& out);
};

} // namespace vintrel
