/*
 * Compresses a run of 8-bit palette indices with GIF's LZW and appends the result to a string as
 * data sub-blocks. Encode walks the pixels, looking each (prefix, pixel) pair up in THashTable. A
 * miss sends the prefix through TCodeWriter, which packs variable-width codes into bytes for
 * TGIFStream. A full table is answered with a clear code, after which the table, the code counter
 * and the code width all restart.
 */
#include "raster/GIFEncoder.h"

#include <cstring>

namespace vintrel {

namespace {

constexpr int ClearCode = 256;
constexpr int EndCode = 257;
constexpr int FirstFreeCode = 258;
// The last code entered is 4094; reaching it sends a clear code instead.
constexpr int LastEnteredCode = 4094;

class TCodeWriter
{
public:
    explicit TCodeWriter(TGIFStream& stream) : FStream(stream) {}

    // Packs codes least significant bit first. The width grows once the next free code no
    // longer fits, which is when a decoder one entry behind makes the same change.
    void Emit(int code, int freeCode)
    {
        // At most 7 bits wait here before a code of up to 12 bits is added, so 32 bits always
        // suffice.
        FBits |= static_cast<std::uint32_t>(code) << FBitCount;
        FBitCount += FWidth;
        while (FBitCount >= 8) {
            FStream.Put(static_cast<std::uint8_t>(FBits & 0xFFu));
            FBits >>= 8;
            FBitCount -= 8;
        }
        if (code == ClearCode) {
            FWidth = 9;
            FMaxCode = 511;
        } else if (freeCode > FMaxCode) {
            ++FWidth;
            // Width 12 sets the limit to 4096, above the largest free code 4095, so the width
            // stops at 12.
            FMaxCode = FWidth == 12 ? 4096 : (1 << FWidth) - 1;
        }
    }

    void Finish()
    {
        if (FBitCount > 0)
            FStream.Put(static_cast<std::uint8_t>(FBits & 0xFFu));
        FBits = 0;
        FBitCount = 0;
    }

private:
    TGIFStream& FStream;
    std::uint32_t FBits = 0;
    int FBitCount = 0;
    int FWidth = 9;
    int FMaxCode = 511;
};

} // namespace

void TGIFStream::Flush()
{
    if (FCount == 0)
        return;
    FOut.push_back(static_cast<char>(FCount));
    FOut.append(reinterpret_cast<const char*>(FBuffer), FCount);
    FCount = 0;
}

// Filling the slots with 0xFF bytes makes every key field equal EmptyKey. A zero extension never
// matches, since a stored pixel always carries 0x100.
void THashTable::Clear()
{
    std::memset(FSlots.data(), 0xFF, FSlots.size() * sizeof(std::uint32_t));
    std::memset(FLastExtension.data(), 0, FLastExtension.size() * sizeof(std::uint32_t));
}

void THashTable::Insert(std::uint32_t key, int code)
{
    std::size_t slot = Hash(key);
    while ((FSlots[slot] >> 12) != EmptyKey)
        slot = slot + 1 == Size ? 0 : slot + 1;
    FSlots[slot] = key << 12 | static_cast<std::uint32_t>(code);
}

void TGIFEncoder::Encode(const std::uint8_t* pixels, std::size_t count, std::string& out)
{
    out.push_back(8);
    TGIFStream stream(out);
    if (count > 0) {
        TCodeWriter writer(stream);
        THashTable table;
        int freeCode = FirstFreeCode;
        writer.Emit(ClearCode, freeCode);
        // Example: for pixels 5, 5, 5, the pair (5, 5) misses, so 5 is emitted and 258 entered;
        // the second (5, 5) then hits 258, and 258 and the end code close the stream.
        int prefix = pixels[0];
        for (std::size_t i = 1; i < count; ++i) {
            const std::uint8_t pixel = pixels[i];
            const std::uint32_t key = static_cast<std::uint32_t>(prefix) << 8 | pixel;
            const int code = table.Find(key);
            if (code >= 0) {
                prefix = code;
                continue;
            }
            writer.Emit(prefix, freeCode);
            prefix = pixel;
            // freeCode passes 4094 only after code 4094 was entered, and this missed pair is then
            // not entered at all.
            if (freeCode > LastEnteredCode) {
                table.Clear();
                freeCode = FirstFreeCode;
                writer.Emit(ClearCode, freeCode);
            } else {
                table.Insert(key, freeCode++);
            }
        }
        writer.Emit(prefix, freeCode);
        writer.Emit(EndCode, freeCode);
        writer.Finish();
    }
    stream.Flush();
    out.push_back(0);
}

} // namespace vintrel
