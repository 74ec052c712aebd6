/*
 * Converts between bytes and the ASCII base-85 text form, and passes hex text to the shared
 * hex-string decoder. Decoding first checks from the back that the last kept characters are "~>".
 * It then feeds each digit, and five zero digits for each "z", into a group that writes four
 * big-endian bytes per five digits, and Finish settles a trailing partial group. Encoding writes
 * five digits per four bytes, "z" for a whole zero group, and breaks long lines.
 */
#include "vintrel/reader/Filters.h"
#include "vintrel/reader/PDFObject.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace vintrel {

namespace {

bool IsASCII85Kept(unsigned char c) noexcept
{
    return (c >= '!' && c <= 'u') || c == '~';
}

// Decodes whole and partial base-85 groups; a value beyond 32 bits gives 0 (the data is
// damaged, and a zero group keeps the output length right).
class TASCII85Group
{
public:
    explicit TASCII85Group(std::string& out) : FOut(out) {}

    void Add(unsigned digit)
    {
        FValue = FValue * 85 + digit;
        if (++FCount == 5)
            Flush(4);
    }

    void Finish()
    {
        if (FCount == 0)
            return;
        // A partial group of n digits carries n - 1 bytes. Padding with the highest digit, 84,
        // before the flush rounds the value up so the kept leading bytes come out right. For
        // example, 3 digits get two 84s, and 2 of the 4 bytes written are kept.
        const unsigned kept = FCount - 1;
        while (FCount != 0)
            Add('u' - '!');
        FOut.resize(FOut.size() - 4 + kept);
    }

private:
    void Flush(unsigned bytes)
    {
        const std::uint64_t value = FValue > 0xFFFFFFFFu ? 0 : FValue;
        for (unsigned k = 0; k < bytes; ++k)
            FOut += static_cast<char>((value >> (24 - 8 * k)) & 0xFF);
        FValue = 0;
        FCount = 0;
    }

    std::string& FOut;
    std::uint64_t FValue = 0;
    unsigned FCount = 0;
};

} // namespace

std::string DecodeASCII85(std::string_view data, std::size_t maxOutput)
{
    // The kept characters must end with "~>": find that pair from the back, skipping the
    // characters that are dropped anyway ("z" stands for "!!!!!", so it cannot end the data).
    std::size_t end = data.size();
    int found = 0;
    while (end > 0 && found < 2) {
        const auto c = static_cast<unsigned char>(data[end - 1]);
        --end;
        if (c == 'z')
            return {};
        if (!IsASCII85Kept(c))
            continue;
        if ((found == 0 && c != '>') || (found == 1 && c != '~'))
            return {};
        ++found;
    }
    if (found < 2)
        return {};

    std::string out;
    out.reserve(end / 5 * 4 + 4);
    TASCII85Group group(out);
    for (std::size_t i = 0; i < end; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (c == 'z') {
            for (int k = 0; k < 5; ++k)
                group.Add(0);
        } else if (IsASCII85Kept(c)) {
            group.Add(c - 33u);
        } else {
            continue;
        }
        // The cap is checked after every character, so an oversized result is dropped as soon as
        // it passes maxOutput rather than after the whole input.
        if (out.size() > maxOutput)
            return {};
    }
    group.Finish();
    if (out.size() > maxOutput)
        return {};
    return out;
}

std::string EncodeASCII85(std::string_view data)
{
    std::string out;
    out.reserve(data.size() / 4 * 5 + data.size() / 35 + 8);
    std::string line;
    for (std::size_t at = 0; at < data.size(); at += 4) {
        const std::size_t count = std::min<std::size_t>(4, data.size() - at);
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const auto byte = k < count ? static_cast<unsigned char>(data[at + k]) : 0u;
            value = (value << 8) | byte;
        }
        // Only a full group of four zero bytes becomes "z". A zero tail shorter than four bytes is
        // written as digits, so one byte 0 gives "!!".
        if (count == 4 && value == 0) {
            line += 'z';
        } else {
            std::array<char, 5> digits{};
            for (int k = 4; k >= 0; --k) {
                digits[static_cast<std::size_t>(k)] = static_cast<char>('!' + value % 85);
                value /= 85;
            }
            // A last group of n bytes, zero-padded to four, keeps its first n + 1 digits; the
            // decoder's Finish recovers exactly n bytes from them.
            line.append(digits.data(), count + 1);
        }
        // A group adds at most 5 characters to a line of at most 70, so no line exceeds 75
        // characters.
        if (line.size() > 70) {
            out += line;
            out += "\r\n";
            line.clear();
        }
    }
    out += line;
    out += "~>";
    return out;
}

std::string DecodeASCIIHex(std::string_view token)
{
    return DecodeHexString(token);
}

} // namespace vintrel
