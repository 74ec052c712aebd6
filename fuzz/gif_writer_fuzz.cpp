// Quantises, writes and dithers a small fuzz-chosen bitmap and checks the invariants: at most
// 256 colours, every index inside the palette, a well-formed GIF frame, bits of 0 or 1.
// Bytes: width, height, then pixel words (repeated as needed).
#include "raster/DitherEngine.h"
#include "raster/PDFGIFWriter.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace vintrel;

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const int width = 1 + data[0] % 96;
    const int height = 1 + data[1] % 96;
    const std::uint8_t* pixels = data + 2;
    const std::size_t pixelBytes = size - 2;
    std::vector<std::uint32_t> words(static_cast<std::size_t>(width) *
                                     static_cast<std::size_t>(height));
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::uint32_t word = 0;
        for (std::size_t b = 0; b < 4; ++b)
            word = word << 8 | pixels[(i * 4 + b) % pixelBytes];
        words[i] = word;
    }
    const TBitmapView view{reinterpret_cast<const std::uint8_t*>(words.data()), width, height,
                           static_cast<std::ptrdiff_t>(width) * 4};

    TPDFGIFWriter writer;
    writer.Prepare(view);
    const TIndexedBitmap& image = writer.Image();
    Check(image.ColorCount >= 1 && image.ColorCount <= 256);
    Check(image.Pixels.size() == words.size());
    for (const std::uint8_t index : image.Pixels)
        Check(index < image.ColorCount);

    std::string file;
    writer.WriteTo(file);
    Check(file.compare(0, 6, "GIF87a") == 0);
    Check(file.size() > 13 + 10 + 768 + 3 && file.back() == ';');
    // Walk the sub-blocks after the minimum code size: they must end exactly before ';'.
    std::size_t at = 13 + 10 + 768;
    Check(file[at++] == 8);
    while (at < file.size() && file[at] != 0)
        at += 1 + static_cast<std::uint8_t>(file[at]);
    Check(at + 2 == file.size());

    std::vector<std::uint8_t> bits(words.size(), 9);
    TStuckiDither().DitherToMonochrome(view, bits.data(), width);
    for (const std::uint8_t bit : bits)
        Check(bit <= 1);
    return 0;
}
