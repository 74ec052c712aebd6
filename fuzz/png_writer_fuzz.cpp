// Writes a PNG from a small fuzz-chosen bitmap and checks it: the chunk scanner must find the
// header that was written and the image data must inflate to exactly the expected rows. The
// input is also scanned as a PNG file of its own.
// Bytes: width, height, flags (1 alpha, 2 invert, 4 transparent colour, 8 ICC profile),
// mask size (two nibbles), resolution; the rest are pixel words (repeated as needed).
#include "PNGReader.h"

#include "raster/PNGWriter.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

using namespace vintrel;

namespace {

// Builds width × height words, each made of four input bytes read big-endian and wrapping around
// the data. For data {1,2,3}, word 0 takes bytes 0, 1, 2, 0 and becomes 0x01020301. With no data
// every word stays 0.
std::vector<std::uint32_t> Pixels(const std::uint8_t* data, std::size_t size, int width, int height)
{
    std::vector<std::uint32_t> words(static_cast<std::size_t>(width) *
                                     static_cast<std::size_t>(height));
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::uint32_t word = 0;
        for (std::size_t b = 0; b < 4 && size > 0; ++b)
            word = word << 8 | data[(i * 4 + b) % size];
        words[i] = word;
    }
    return words;
}

// Rows lie back to back with a stride of width × 4 bytes. The view points into words, so the
// vector must outlive it.
TBitmapView ViewOf(const std::vector<std::uint32_t>& words, int width, int height)
{
    return {reinterpret_cast<const std::uint8_t*>(words.data()), width, height,
            static_cast<std::ptrdiff_t>(width) * 4};
}

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The raw input is scanned before the size check, so even inputs shorter than five bytes reach
    // the reader.
    TPNGReader scanned;
    scanned.Scan(std::string_view(reinterpret_cast<const char*>(data), size));
    if (size < 5)
        return 0;

    // Width and height each fall in 1..64, and the mask sides in 1..16 from the two nibbles. For
    // example, data[3] = 0x2F gives a 16 × 3 mask.
    const int width = 1 + data[0] % 64;
    const int height = 1 + data[1] % 64;
    const std::uint8_t flags = data[2];
    const int maskWidth = 1 + (data[3] & 0x0F);
    const int maskHeight = 1 + (data[3] >> 4);
    // The image and the mask read the same bytes from offset 5. They differ only in how many words
    // each takes.
    const std::vector<std::uint32_t> image = Pixels(data + 5, size - 5, width, height);
    const std::vector<std::uint32_t> mask = Pixels(data + 5, size - 5, maskWidth, maskHeight);

    TPNGWriter writer(ViewOf(image, width, height));
    // The resolution is data[4] × 4, so it ranges from 0 to 1020.
    writer.SetResolution(data[4] * 4);
    const bool alpha = flags & 1;
    if (alpha)
        writer.SetAlphaFromBitmap(ViewOf(mask, maskWidth, maskHeight), flags & 2);
    if (flags & 4)
        writer.SetTransparentColor(data[0], data[1], data[2]);
    if (flags & 8)
        writer.SetICCProfile(std::string_view(reinterpret_cast<const char*>(data), size));
    std::string file;
    writer.WriteTo(file);

    TPNGReader reader;
    reader.Scan(file);
    Check(reader.HasHeader && reader.HasImageData);
    Check(reader.Width == static_cast<std::uint32_t>(width));
    Check(reader.Height == static_cast<std::uint32_t>(height));
    // The colour type is 6 (RGBA) when an alpha mask is set, otherwise 2 (RGB).
    Check(reader.ColorType == (alpha ? 6 : 2));

    const std::size_t channels = alpha ? 4 : 3;
    const std::size_t rowBytes = 1 + static_cast<std::size_t>(width) * channels;
    std::string expected;
    // Each expected row is a filter byte of 0, then R, G and B from bits 16, 8 and 0 of each word.
    // The top byte is dropped, and the alpha byte follows when present.
    for (int y = 0; y < height; ++y) {
        expected.push_back('\0');
        for (int x = 0; x < width; ++x) {
            const std::uint32_t pixel = image[static_cast<std::size_t>(y * width + x)];
            expected.push_back(static_cast<char>(pixel >> 16));
            expected.push_back(static_cast<char>(pixel >> 8));
            expected.push_back(static_cast<char>(pixel));
            if (alpha) {
                // The mask is sampled by scaling the position over width − 1, rounding down. With
                // width 5 and maskWidth 3, x = 3 maps to 3·2/4 = 1. Alpha is the mask word's low
                // byte, inverted when flag 2 is set.
                const int mx = width == 1 ? 0 : x * (maskWidth - 1) / (width - 1);
                const int my = height == 1 ? 0 : y * (maskHeight - 1) / (height - 1);
                const auto blue =
                    static_cast<std::uint8_t>(mask[static_cast<std::size_t>(my * maskWidth + mx)]);
                expected.push_back(static_cast<char>((flags & 2) ? 255 - blue : blue));
            }
        }
    }
    // Four big-endian bytes at the first IDAT give its length, and the data starts 8 bytes on,
    // after the length and type. Only this chunk is inflated, so all image data must sit in it.
    const std::size_t at = reader.FirstIDATPosition;
    const auto byte = [&](std::size_t i) {
        return std::uint32_t{static_cast<std::uint8_t>(file[at + i])};
    };
    const std::uint32_t length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    std::string inflated(rowBytes * static_cast<std::size_t>(height), '\0');
    // The buffer is exactly the expected size. Output that is longer fails uncompress, and output
    // that is shorter fails the size check.
    uLongf inflatedSize = inflated.size();
    Check(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &inflatedSize,
                     reinterpret_cast<const Bytef*>(file.data() + at + 8), length) == Z_OK);
    Check(inflatedSize == inflated.size() && inflated == expected);
    return 0;
}
