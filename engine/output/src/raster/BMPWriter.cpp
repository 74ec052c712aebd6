/*
 * Writes a bitmap view as an uncompressed 24-bit BMP and appends it to a string. The constructor
 * checks the view once with CheckBitmapView, so WriteTo can rely on its size and stride. WriteTo
 * works out the padded row size and the image size, then writes both headers little-endian. It
 * then fills the pixel area starting from the last source row, turning each 0x00RRGGBB word into
 * blue, green and red bytes.
 */
#include "raster/BMPWriter.h"

#include "ByteOrder.h"
#include "vintrel/output/OutputError.h"

#include <cmath>
#include <cstdint>

namespace vintrel {

namespace {

// The 14-byte file header plus the 40-byte BITMAPINFOHEADER, so pixel data starts at offset 54.
constexpr std::uint32_t HeaderSize = 14 + 40;

std::uint32_t PixelsPerMetre(double dpi)
{
    // 0 means unknown in BITMAPINFOHEADER; so do NaN and absurd values.
    if (!(dpi > 0.0) || dpi > 1.0e6)
        return 0;
    // Converts per inch to per metre: 96 dpi gives 96 / 0.0254 ≈ 3779.5, which rounds to 3780.
    return static_cast<std::uint32_t>(std::lround(dpi / 0.0254));
}

} // namespace

TBMPWriter::TBMPWriter(const TBitmapView& bitmap) : FBitmap(bitmap)
{
    CheckBitmapView(FBitmap);
}

void TBMPWriter::WriteTo(std::string& out) const
{
    const int width = FBitmap.Width;
    const int height = FBitmap.Height;
    // Each row is padded to a multiple of 4 bytes: width 5 gives 15 + 3 = 18, masked down to 16.
    const std::uint64_t rowBytes =
        (std::uint64_t{static_cast<std::uint32_t>(width)} * 3 + 3) & ~std::uint64_t{3};
    const std::uint64_t imageBytes = rowBytes * static_cast<std::uint32_t>(height);
    // The file size and image size fields are both 32-bit, so the header plus the pixels must fit
    // in them.
    if (imageBytes > 0xFFFFFFFFu - HeaderSize)
        throw EOutputError("bitmap too large for a BMP file");

    out.reserve(out.size() + HeaderSize + imageBytes);
    out.append("BM", 2);
    AppendLE32(out, static_cast<std::uint32_t>(HeaderSize + imageBytes));
    AppendLE32(out, 0);
    AppendLE32(out, HeaderSize);

    AppendLE32(out, 40);
    AppendLE32(out, static_cast<std::uint32_t>(width));
    AppendLE32(out, static_cast<std::uint32_t>(height)); // positive: rows stored bottom-up
    AppendLE16(out, 1);
    AppendLE16(out, 24);
    AppendLE32(out, 0); // BI_RGB
    AppendLE32(out, static_cast<std::uint32_t>(imageBytes));
    AppendLE32(out, PixelsPerMetre(FBitmap.DpiX));
    AppendLE32(out, PixelsPerMetre(FBitmap.DpiY));
    AppendLE32(out, 0);
    AppendLE32(out, 0);

    std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(imageBytes)); // the padding bytes stay zero
    // With a positive height, the file's first row is the bottom one, so source rows go last to
    // first.
    for (int y = height - 1; y >= 0; --y) {
        const std::uint8_t* from = FBitmap.Row(y);
        char* to = out.data() + at;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t pixel = LoadPixel(from, x);
            to[0] = static_cast<char>(PixelBlue(pixel));
            to[1] = static_cast<char>(PixelGreen(pixel));
            to[2] = static_cast<char>(PixelRed(pixel));
            to += 3;
        }
        at += static_cast<std::size_t>(rowBytes);
    }
}

} // namespace vintrel
