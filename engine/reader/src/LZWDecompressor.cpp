#include "vintrel/reader/Filters.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace vintrel {

namespace {

constexpr unsigned ClearCode = 256;
constexpr unsigned EndCode = 257;
constexpr unsigned FirstFreeCode = 258;
constexpr unsigned LastCode = 4095;
constexpr unsigned MaxCodeWidth = 12;

// Every table string is a run of bytes already written: an entry is the previous code's output
// followed by the first byte of the next output, and those two outputs are adjacent. Keeping
// (offset, length) pairs into the output makes the table 4096 small records, however long its
// strings grow.
struct TLZWEntry
{
    std::size_t Offset = 0;
    std::size_t Length = 0;
};

class TLZWBitReader
{
public:
    TLZWBitReader(std::string_view data, bool msbFirst) : FMSBFirst(msbFirst)
    {
        // Two zero bytes keep the 24-bit window of the last code inside the buffer.
        FInput.reserve(data.size() + 2);
        FInput.append(data);
        FInput.append(2, '\0');
        FBitCount = static_cast<std::uint64_t>(data.size()) * 8;
    }

    unsigned Read(unsigned width)
    {
        // A code that would need bits beyond the data is the end: padding is not data, and a
        // sound stream has its end code inside the data anyway.
        if (static_cast<std::uint64_t>(FPosition) * 8 + FBit + width > FBitCount)
            return EndCode;
        const auto byte = [&](std::size_t k) {
            return static_cast<std::uint32_t>(static_cast<unsigned char>(FInput[FPosition + k]));
        };
        const std::uint32_t mask = (1u << width) - 1;
        std::uint32_t code = 0;
        if (FMSBFirst) {
            const std::uint32_t window = (byte(0) << 16) | (byte(1) << 8) | byte(2);
            code = (window >> (24 - FBit - width)) & mask;
        } else {
            const std::uint32_t window = byte(0) | (byte(1) << 8) | (byte(2) << 16);
            code = (window >> FBit) & mask;
        }
        FBit += width;
        FPosition += FBit / 8;
        FBit %= 8;
        return code;
    }

private:
    std::string FInput;
    std::uint64_t FBitCount = 0;
    std::size_t FPosition = 0;
    unsigned FBit = 0;
    bool FMSBFirst;
};

class TLZWOutput
{
public:
    explicit TLZWOutput(std::size_t maxOutput) : FMaxOutput(maxOutput) {}

    // Appends out[offset, offset + length) and then `extra` copies of its first byte (0 or 1).
    bool AppendRun(std::size_t offset, std::size_t length, std::size_t extra)
    {
        if (length == 0)
            return true;
        const std::size_t total = length + extra;
        if (Bytes.size() + total > FMaxOutput)
            return false;
        if (Bytes.capacity() < Bytes.size() + total)
            Bytes.reserve(std::max(Bytes.capacity() * 2, Bytes.size() + total + 4096));
        // The run lies in the output itself; with the room reserved above, appending it moves
        // nothing and zero-fills nothing.
        const char first = Bytes[offset];
        Bytes.append(Bytes.data() + offset, length);
        if (extra != 0)
            Bytes += first;
        return true;
    }

    bool AppendByte(unsigned value)
    {
        if (Bytes.size() + 1 > FMaxOutput)
            return false;
        Bytes += static_cast<char>(value);
        return true;
    }

    std::string Bytes;

private:
    std::size_t FMaxOutput;
};

} // namespace

std::string TPDFLZWDecompressor::Decompress(std::string_view data, const TPDFLZWParms& parms,
                                            std::size_t maxOutput)
{
    TLZWBitReader reader(data, FMSBFirst);
    TLZWOutput out(maxOutput);
    std::array<TLZWEntry, LastCode + 1> table{};
    const auto changeCodeFor = [&](unsigned width) {
        return (1u << width) - (FEarlyChange ? 2u : 1u);
    };
    unsigned width = 9;
    unsigned nextFree = FirstFreeCode;
    unsigned changeCode = changeCodeFor(width);

    // Writes a code's string; reports where it went. False when the output cap is hit.
    const auto emit = [&](unsigned code, TLZWEntry& written) {
        written.Offset = out.Bytes.size();
        if (code < ClearCode) {
            written.Length = 1;
            return out.AppendByte(code);
        }
        written.Length = table[code].Length;
        return out.AppendRun(table[code].Offset, table[code].Length, 0);
    };
    const auto store = [&](TLZWEntry entry) {
        // A full table takes no more entries until a clear code: rewriting its last slot would
        // let one code grow by a byte at every use, quadratic output from linear input.
        if (nextFree > LastCode)
            return;
        table[nextFree] = entry;
        if (nextFree == changeCode && width < MaxCodeWidth) {
            ++width;
            changeCode = changeCodeFor(width);
        }
        ++nextFree;
    };

    unsigned code = reader.Read(width);
    if (code == ClearCode)
        code = reader.Read(width);
    TLZWEntry previous{out.Bytes.size(), 0};
    if (code != EndCode && !emit(code, previous))
        return {};

    // Every code read advances the reader by at least 9 bits and the reader reports the end
    // code once the input is used up, so the loop runs at most 8 * size / 9 times. Every code
    // writes at most one table string (at most 4096 bytes), so output is linear in the input.
    while (code != EndCode) {
        code = reader.Read(width);
        if (code == EndCode)
            break;
        if (code == ClearCode) {
            // The previous code stays; the next code fills slot 257, which no encoder names.
            width = 9;
            nextFree = EndCode;
            changeCode = changeCodeFor(width);
            continue;
        }
        TLZWEntry current;
        if (code < nextFree) {
            if (!emit(code, current))
                return {};
            if (current.Length != 0)
                store({previous.Offset, previous.Length + 1});
        } else if (code == nextFree) {
            // The code being defined right now: the previous string plus its own first byte.
            current.Offset = out.Bytes.size();
            current.Length = previous.Length == 0 ? 0 : previous.Length + 1;
            if (!out.AppendRun(previous.Offset, previous.Length, 1))
                return {};
            store(current);
        } else {
            // No encoder names a slot beyond the next free one: the data is damaged here.
            break;
        }
        previous = current;
    }

    std::string result = std::move(out.Bytes);
    if (parms.Predictor == 2 && parms.Columns > 0) {
        // One byte per pixel and rows of Columns bytes: the LZW path knows no other layout.
        const auto columns = static_cast<std::size_t>(parms.Columns);
        for (std::size_t i = 1; i < result.size(); ++i) {
            if (i % columns != 0)
                result[i] = static_cast<char>(result[i] + result[i - 1]);
        }
    }
    return result;
}

} // namespace vintrel
