#include "PNGReader.h"

#include <algorithm>
#include <cstring>

namespace vintrel {

namespace {

std::uint32_t LoadBE32(const char* at)
{
    return (std::uint32_t{static_cast<std::uint8_t>(at[0])} << 24) |
           (std::uint32_t{static_cast<std::uint8_t>(at[1])} << 16) |
           (std::uint32_t{static_cast<std::uint8_t>(at[2])} << 8) |
           std::uint32_t{static_cast<std::uint8_t>(at[3])};
}

// Copies up to N bytes of a chunk into a zeroed record, so a short chunk reads as zeros in
// the fields it lacks instead of running into the next chunk.
template <std::size_t N> void CopyFields(char (&fields)[N], std::string_view body)
{
    std::memset(fields, 0, N);
    std::memcpy(fields, body.data(), std::min(N, body.size()));
}

} // namespace

void TPNGReader::Scan(std::string_view data)
{
    *this = TPNGReader{};
    static constexpr char Signature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1A', '\n'};
    if (data.size() < sizeof Signature ||
        std::memcmp(data.data(), Signature, sizeof Signature) != 0)
        return;
    IsPNG = true;

    std::size_t at = sizeof Signature;
    // Every pass consumes at least a chunk's 12 framing bytes, so the scan ends with the data.
    for (bool first = true;; first = false) {
        if (data.size() - at < 8)
            return;
        const std::size_t chunkAt = at;
        const std::uint32_t length = LoadBE32(data.data() + at);
        const std::string_view type = data.substr(at + 4, 4);
        at += 8;
        if (first && type != "IHDR")
            return;
        if (type == "IEND")
            return;
        if (length > data.size() - at)
            return;
        const std::string_view body = data.substr(at, length);

        if (type == "IHDR") {
            char fields[13];
            CopyFields(fields, body);
            HasHeader = true;
            Width = LoadBE32(fields);
            Height = LoadBE32(fields + 4);
            BitDepth = static_cast<std::uint8_t>(fields[8]);
            ColorType = static_cast<std::uint8_t>(fields[9]);
            Compression = static_cast<std::uint8_t>(fields[10]);
            Filter = static_cast<std::uint8_t>(fields[11]);
            Interlace = static_cast<std::uint8_t>(fields[12]);
        } else if (type == "PLTE") {
            Palette.assign(body);
            PaletteCount = length / 3;
            PalettePosition = at;
            HasPalette = true;
        } else if (type == "tRNS") {
            Transparency.assign(body);
            TransparencyPosition = chunkAt;
            HasTransparency = true;
        } else if (type == "IDAT") {
            if (!HasImageData) {
                FirstIDATPosition = chunkAt;
                HasImageData = true;
            }
        } else if (type == "pHYs") {
            char fields[9];
            CopyFields(fields, body);
            std::int64_t horizontal = LoadBE32(fields);
            std::int64_t vertical = LoadBE32(fields + 4);
            if (horizontal == 0 || vertical == 0) {
                horizontal = 96;
                vertical = 96;
            }
            if (fields[8] == 1) {
                HorizontalDpi = horizontal * 254 / 10000;
                VerticalDpi = vertical * 254 / 10000;
            } else {
                // Without a unit only the aspect ratio is known; it is kept around 96 dpi.
                HorizontalDpi = 96;
                VerticalDpi = vertical * 96 / horizontal;
            }
        }
        at += length;
        if (data.size() - at < 4)
            return;
        at += 4; // the CRC is not verified: the decoder that reads the data checks it
    }
}

} // namespace vintrel
