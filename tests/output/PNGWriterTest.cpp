/*
 * Tests for the PNG writer. The bytes are checked with a chunk lister and the pixels by decoding
 * through libpng. The tests pin the minimal chunk order and content, the conversion from dpi to
 * pixels per metre, and round trips across sizes, including output written over a copy of the
 * source pixels. They also cover how an alpha mask is resampled to the image size, the optional
 * tRNS and iCCP chunks and when they are left out, and the views that both the constructor and the
 * alpha setter refuse with EOutputError.
 */
#include "PNGReader.h"
#include "TestBitmap.h"
#include "TrustedDecoders.h"

#include "raster/PNGWriter.h"
#include "vintrel/output/OutputError.h"

#include <gtest/gtest.h>

#include <climits>

namespace vintrel::test {
namespace {

std::string WritePNG(const TPNGWriter& writer)
{
    std::string out;
    writer.WriteTo(out);
    return out;
}

std::vector<std::string> ChunkTypes(const std::vector<TPNGChunk>& chunks)
{
    std::vector<std::string> types;
    for (const TPNGChunk& chunk : chunks)
        types.push_back(chunk.Type);
    return types;
}

// Reads a big-endian 32-bit value starting at at. Each byte goes through uint8_t first, so a
// negative char cannot sign-extend into the high bits.
std::uint32_t BE32(const std::string& data, std::size_t at)
{
    const auto byte = [&](std::size_t i) {
        return std::uint32_t{static_cast<std::uint8_t>(data[i])};
    };
    return byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
}

TEST(PNGWriter, OneWhitePixelAt72DpiHasTheMinimalChunkLayout)
{
    TTestBitmap bitmap(1, 1);
    TPNGWriter writer(bitmap.View());
    writer.SetResolution(72);
    const std::string file = WritePNG(writer);

    ASSERT_EQ(file.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
    const auto chunks = ListPNGChunks(file);
    ASSERT_EQ(ChunkTypes(chunks), (std::vector<std::string>{"IHDR", "pHYs", "IDAT", "IEND"}));
    for (const TPNGChunk& chunk : chunks)
        EXPECT_TRUE(chunk.CRCMatches) << chunk.Type;
    // 1 by 1 pixels, bit depth 8, colour type 2 (RGB with no alpha), and zero compression, filter
    // and interlace.
    EXPECT_EQ(chunks[0].Data, std::string("\0\0\0\1\0\0\0\1\x08\x02\0\0\0", 13));
    EXPECT_EQ(chunks[1].Data, std::string("\0\0\x0B\x13\0\0\x0B\x13\x01", 9)); // 2835 ppm
    // One scanline: filter byte 0, then the white pixel's three samples.
    EXPECT_EQ(Inflate(chunks[2].Data), std::string("\0\xFF\xFF\xFF", 4));
    EXPECT_TRUE(chunks[3].Data.empty());
    EXPECT_EQ(chunks.back().Type, "IEND");
}

TEST(PNGWriter, ResolutionBecomesPixelsPerMetre)
{
    const struct
    {
        int Dpi;
        std::uint32_t PerMetre;
    } cases[] = {{0, 1}, {72, 2835}, {150, 5906}, {300, 11812}, {-5, 1}, {INT_MAX, 0x7FFFFFFF}};
    TTestBitmap bitmap(2, 2);
    // The expected values are dpi / 0.0254 rounded up, so 300 gives 11811.02 and is written as
    // 11812. Zero and negative resolutions give 1, INT_MAX is held at 0x7FFFFFFF, and both axes
    // get the same value.
    for (const auto& c : cases) {
        TPNGWriter writer(bitmap.View());
        writer.SetResolution(c.Dpi);
        const auto chunks = ListPNGChunks(WritePNG(writer));
        ASSERT_EQ(chunks[1].Type, "pHYs");
        EXPECT_EQ(BE32(chunks[1].Data, 0), c.PerMetre) << c.Dpi;
        EXPECT_EQ(BE32(chunks[1].Data, 4), c.PerMetre) << c.Dpi;
    }
}

TEST(PNGWriter, RoundTripsThroughLibPNG)
{
    const struct
    {
        int Width;
        int Height;
    } sizes[] = {{1, 1}, {2, 1}, {1, 3}, {3, 5}, {17, 4}, {257, 3}, {640, 9}};
    for (const auto& size : sizes) {
        const TTestBitmap bitmap =
            NoiseBitmap(size.Width, size.Height, 7u + static_cast<std::uint32_t>(size.Width));
        const std::string file = WritePNG(TPNGWriter(bitmap.View()));
        // Written over a copy of its own pixels, the file is the same.
        TTestBitmap scratch = bitmap;
        TPNGWriter inPlace(scratch.View());
        // ReusePixels takes a writable pointer, so the view's const data is cast. Writing over the
        // scratch copy leaves bitmap untouched for the pixel comparison below.
        inPlace.ReusePixels(const_cast<std::uint8_t*>(scratch.View().Data));
        EXPECT_EQ(WritePNG(inPlace), file) << size.Width << "x" << size.Height;
        const TDecodedImage decoded = DecodeWithLibPNG(file);
        ASSERT_TRUE(decoded.Ok) << decoded.Error;
        ASSERT_EQ(decoded.Width, size.Width);
        ASSERT_EQ(decoded.Height, size.Height);
        // The writer writes RGB with no alpha, so libpng reports colour type 2.
        EXPECT_EQ(decoded.ColorType, 2);
        for (int y = 0; y < size.Height; ++y)
            for (int x = 0; x < size.Width; ++x)
                ASSERT_EQ(decoded.At(x, y), bitmap.At(x, y))
                    << size.Width << "x" << size.Height << " at " << x << "," << y;
    }
}

TEST(PNGWriter, AlphaPlaneIsScaledToTheImage)
{
    // Widths past 46341 make x * (w - 1) overflow 32-bit arithmetic.
    const struct
    {
        int Width, Height, MaskWidth, MaskHeight;
        bool Invert;
    } cases[] = {
        {3, 2, 3, 2, false},        {3, 2, 3, 2, true},  {5, 4, 2, 2, false},
        {1, 1, 4, 4, false},        {4, 1, 7, 3, false}, {50000, 1, 50000, 1, false},
        {50000, 2, 40000, 2, true},
    };
    for (const auto& c : cases) {
        TTestBitmap image(c.Width, c.Height, {10, 20, 30});
        TTestBitmap mask(c.MaskWidth, c.MaskHeight);
        for (int y = 0; y < c.MaskHeight; ++y)
            for (int x = 0; x < c.MaskWidth; ++x)
                mask.Set(x, y, {0, 0, static_cast<std::uint8_t>(x * 7 + y * 13)});
        TPNGWriter writer(image.View());
        // The expected alpha below comes from each mask pixel's blue channel, and the decoded
        // colour type must become 6, RGB with alpha.
        writer.SetAlphaFromBitmap(mask.View(), c.Invert);
        const TDecodedImage decoded = DecodeWithLibPNG(WritePNG(writer));
        ASSERT_TRUE(decoded.Ok) << decoded.Error;
        ASSERT_EQ(decoded.ColorType, 6);
        ASSERT_EQ(decoded.Alpha.size(),
                  static_cast<std::size_t>(c.Width) * static_cast<std::size_t>(c.Height));
        for (int y = 0; y < c.Height; ++y) {
            for (int x = 0; x < c.Width; ++x) {
                // Corners map to corners; in between, the position scales down (integer division).
                const long long mx =
                    c.Width == 1 ? 0
                                 : static_cast<long long>(x) * (c.MaskWidth - 1) / (c.Width - 1);
                const long long my =
                    c.Height == 1 ? 0
                                  : static_cast<long long>(y) * (c.MaskHeight - 1) / (c.Height - 1);
                std::uint8_t expected = mask.At(static_cast<int>(mx), static_cast<int>(my)).Blue;
                if (c.Invert)
                    expected = static_cast<std::uint8_t>(255 - expected);
                const std::size_t i =
                    static_cast<std::size_t>(y) * static_cast<std::size_t>(c.Width) +
                    static_cast<std::size_t>(x);
                ASSERT_EQ(decoded.Alpha[i], expected)
                    << c.Width << "x" << c.Height << " at " << x << "," << y;
                // The colour samples pass through unchanged whatever the alpha is.
                ASSERT_EQ(decoded.Pixels[i], (TRGB{10, 20, 30}));
            }
        }
    }
}

TEST(PNGWriter, OptionalChunks)
{
    TTestBitmap bitmap(3, 3);
    const std::string profile = "not really an ICC profile, only bytes to carry";
    TTestBitmap mask(3, 3);

    TPNGWriter keyed(bitmap.View());
    keyed.SetTransparentColor(1, 2, 254);
    keyed.SetICCProfile(profile);
    const auto chunks = ListPNGChunks(WritePNG(keyed));
    ASSERT_EQ(ChunkTypes(chunks),
              (std::vector<std::string>{"IHDR", "pHYs", "tRNS", "iCCP", "IDAT", "IEND"}));
    // For an RGB image, tRNS holds three 16-bit big-endian samples: 1, 2 and 254.
    EXPECT_EQ(chunks[2].Data, std::string("\0\x01\0\x02\0\xFE", 6));
    // The profile name, its terminating NUL, and a compression-method byte of 0; the zlib stream
    // of the profile follows.
    const std::string name("VTLProfile\0\0", 12);
    ASSERT_EQ(chunks[3].Data.substr(0, name.size()), name);
    EXPECT_EQ(Inflate(chunks[3].Data.substr(name.size())), profile);

    // tRNS is not allowed beside an alpha channel; an empty profile writes no iCCP.
    TPNGWriter both(bitmap.View());
    both.SetTransparentColor(1, 2, 3);
    both.SetICCProfile("");
    both.SetAlphaFromBitmap(mask.View(), false);
    const std::string file = WritePNG(both);
    EXPECT_EQ(ChunkTypes(ListPNGChunks(file)),
              (std::vector<std::string>{"IHDR", "pHYs", "IDAT", "IEND"}));
    EXPECT_TRUE(DecodeWithLibPNG(file).Ok);
}

TEST(PNGWriter, RejectsBitmapsItCannotAddress)
{
    std::uint32_t pixel = 0;
    const auto* data = reinterpret_cast<const std::uint8_t*>(&pixel);
    // Data, width, height and stride. In the last case the final row would begin (INT_MAX − 1) ×
    // INT_MAX × 4 bytes in, about 1.8 × 10^19, past the largest ptrdiff_t.
    const TBitmapView cases[] = {
        {nullptr, 1, 1, 4},
        {data, 0, 1, 4},
        {data, 1, -1, 4},
        {data, 2, 1, 4},                                       // stride shorter than a row
        {data, INT_MAX, INT_MAX, std::ptrdiff_t{INT_MAX} * 4}, // offsets past ptrdiff_t
    };
    const TTestBitmap good(1, 1);
    TPNGWriter writer(good.View());
    // Each view is refused both by the constructor and by SetAlphaFromBitmap on a writer made from
    // a valid bitmap.
    for (const TBitmapView& view : cases) {
        EXPECT_THROW(TPNGWriter{view}, EOutputError) << view.Width << "x" << view.Height;
        EXPECT_THROW(writer.SetAlphaFromBitmap(view, false), EOutputError);
    }
}

} // namespace
} // namespace vintrel::test
