/*
 * Tests the GIF writer: Prepare turns a bitmap view into an indexed image of at most 256 colours,
 * which Image exposes, and WriteTo serialises that image into a string, so Prepare must come
 * first. WriteGIF runs the two in that order and leaves the writer with the caller, so the test
 * can compare the decoded file with the writer's own indices. One case pins a one-pixel file byte
 * for byte. Others decode files with GifLib, exactly when a case fits the palette and within a
 * stated distance otherwise. The last case checks that oversized or unprepared input throws
 * EOutputError and writes nothing.
 */
#include "TestBitmap.h"
#include "TrustedDecoders.h"

#include "raster/PDFGIFWriter.h"
#include "vintrel/output/OutputError.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace vintrel::test {
namespace {

// Manhattan distance over the three channels, the unit the palette tolerance below is stated in:
// (0,0,0) to (1,2,3) is 6.
int Distance(TRGB a, TRGB b)
{
    return std::abs(a.Red - b.Red) + std::abs(a.Green - b.Green) + std::abs(a.Blue - b.Blue);
}

// The writer is passed in rather than made here, so the caller can still read Image() after the
// file is written.
std::string WriteGIF(const TTestBitmap& bitmap, TPDFGIFWriter& writer)
{
    writer.Prepare(bitmap.View());
    std::string file;
    writer.WriteTo(file);
    return file;
}

TEST(GIFWriter, OnePixelFileByteForByte)
{
    TPDFGIFWriter writer;
    const std::string file = WriteGIF(TTestBitmap(1, 1, {12, 34, 56}), writer);
    // Header, screen descriptor and image descriptor come first (23 bytes), then a 256-entry
    // colour table: the pixel's own colour 12, 34, 56 and 255 zero entries.
    std::string expected("GIF87a\1\0\1\0\x70\0\0"
                         "\x2C\0\0\0\0\1\0\1\0\x87",
                         23);
    expected += std::string("\x0C\x22\x38", 3) + std::string(255 * 3, '\0');
    // LZW: clear (256), 0, end (257), 9 bits each, least significant bit first.
    expected += std::string("\x08\x04\x00\x01\x04\x04\x00\x3B", 8);
    EXPECT_EQ(file, expected);
}

TEST(GIFWriter, RoundTripsThroughGifLib)
{
    const struct
    {
        const char* Name;
        int Width, Height;
        std::function<TRGB(int, int)> Color;
        bool Exact; // at most 256 colours, each in its own 5-bit cell
    } cases[] = {
        {"one colour", 5, 3,
         [](int, int) {
             return TRGB{200, 10, 99};
         },
         true},
        {"odd width, three colours", 7, 3,
         [](int x, int y) {
             return (x + y) % 3 == 0 ? TRGB{255, 0, 0} : (x % 2 ? TRGB{0, 0, 255} : TRGB{});
         },
         true},
        {"exactly 256 colours", 16, 16,
         [](int x, int y) {
             // i runs 0..255: three bits pick red in steps of 32, three green in steps of 32, two
             // blue in steps of 64, so 8 * 8 * 4 = 256 distinct colours that never share a cell.
             const int i = y * 16 + x;
             return TRGB{static_cast<std::uint8_t>((i & 7) * 32),
                         static_cast<std::uint8_t>(((i >> 3) & 7) * 32),
                         static_cast<std::uint8_t>((i >> 6) * 64)};
         },
         true},
        {"300 colours", 300, 2,
         [](int x, int y) {
             // Red wraps past x 255 while green halves x, so the bitmap holds more than 256
             // colours and the palette has to approximate.
             return TRGB{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(255 - x / 2),
                         static_cast<std::uint8_t>(y * 100)};
         },
         false},
        // Far more than 4094 new strings: the encoder has to clear its table.
        {"noise", 97, 61,
         [](int x, int y) {
             std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u ^
                               static_cast<std::uint32_t>(y) * 19349663u;
             h = h * 2654435761u;
             return TRGB{static_cast<std::uint8_t>(h >> 24), static_cast<std::uint8_t>(h >> 16),
                         static_cast<std::uint8_t>(h >> 8)};
         },
         false},
    };
    for (const auto& c : cases) {
        TTestBitmap bitmap(c.Width, c.Height);
        for (int y = 0; y < c.Height; ++y)
            for (int x = 0; x < c.Width; ++x)
                bitmap.Set(x, y, c.Color(x, y));
        TPDFGIFWriter writer;
        // Indices must match the writer's own indexed image exactly; the palette read back always
        // has 256 entries, as in the one-pixel file.
        const TDecodedImage decoded = DecodeWithGifLib(WriteGIF(bitmap, writer));
        ASSERT_TRUE(decoded.Ok) << c.Name << ": " << decoded.Error;
        ASSERT_EQ(decoded.Width, c.Width) << c.Name;
        ASSERT_EQ(decoded.Height, c.Height) << c.Name;
        const TIndexedBitmap& image = writer.Image();
        EXPECT_EQ(decoded.Indices, image.Pixels) << c.Name;
        ASSERT_EQ(decoded.Palette.size(), 256u) << c.Name;
        ASSERT_LE(image.ColorCount, 256) << c.Name;
        for (int y = 0; y < c.Height; ++y) {
            for (int x = 0; x < c.Width; ++x) {
                const TRGB source = bitmap.At(x, y);
                const TRGB written = decoded.At(x, y);
                if (c.Exact) {
                    ASSERT_EQ(written, source) << c.Name << " at " << x << "," << y;
                    continue;
                }
                // The cell cache may hand out an entry chosen for another colour of the same
                // 5-bit cell: at most 2 * 21 further off than the nearest entry.
                int nearest = 1 << 30;
                // Only the ColorCount entries in use are searched, read from the decoded palette
                // rather than from the writer.
                for (int i = 0; i < image.ColorCount; ++i)
                    nearest = std::min(
                        nearest, Distance(source, decoded.Palette[static_cast<std::size_t>(i)]));
                ASSERT_LE(Distance(source, written), nearest + 42)
                    << c.Name << " at " << x << "," << y;
            }
        }
    }
}

TEST(GIFWriter, OneColourGivesPaletteEntryZero)
{
    TPDFGIFWriter writer;
    // With one colour, entry 0 holds it and all 4 * 3 = 12 index bytes are 0.
    writer.Prepare(TTestBitmap(4, 3, {1, 2, 3}).View());
    EXPECT_EQ(writer.Image().ColorCount, 1);
    EXPECT_EQ(writer.Image().Palette[0], (TPaletteEntry{1, 2, 3}));
    EXPECT_EQ(writer.Image().Pixels, std::vector<std::uint8_t>(12, 0));
}

TEST(GIFWriter, FailsCleanly)
{
    TPDFGIFWriter writer;
    std::string out;
    EXPECT_THROW(writer.WriteTo(out), EOutputError); // nothing prepared

    // GIF sizes are 16-bit; the check comes before any pixel is read.
    std::vector<std::uint8_t> row(70000 * 4);
    const TBitmapView wide{row.data(), 70000, 1, 70000 * 4};
    EXPECT_THROW(writer.Prepare(wide), EOutputError);
    const TBitmapView tall{row.data(), 1, 70000, 4};
    EXPECT_THROW(writer.Prepare(tall), EOutputError);
    // A failed Prepare drops the previous image.
    writer.Prepare(TTestBitmap(1, 1).View());
    EXPECT_THROW(writer.Prepare(wide), EOutputError);
    EXPECT_THROW(writer.WriteTo(out), EOutputError);
    EXPECT_TRUE(out.empty());
}

} // namespace
} // namespace vintrel::test
