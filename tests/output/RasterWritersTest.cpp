/*
 * Checks the BMP, PDF JPEG and TIFF writers by writing views of a TTestBitmap into strings. The
 * BMP header and pixel rows are parsed here byte by byte. JPEG and TIFF output is read back with
 * the library decoders from TrustedDecoders and compared with the source bitmap. The failure tests
 * pass sizes the writer cannot handle and expect EOutputError, with the output string left as it
 * was.
 */
#include "TestBitmap.h"
#include "TrustedDecoders.h"

#include "raster/BMPWriter.h"
#include "raster/PDFJPEGImage.h"
#include "raster/TIFFWriter.h"
#include "vintrel/output/OutputError.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vintrel::test {
namespace {

// Reads an unsigned little-endian field of the given width starting at offset at, taking the last
// byte first and shifting each earlier byte in below it; the bytes 36 00 00 00 read with a width
// of 4 give 54.
std::uint32_t LE(const std::string& data, std::size_t at, int bytes)
{
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | static_cast<std::uint8_t>(data[at + static_cast<std::size_t>(i)]);
    return value;
}

// Smooth content, as on a rendered page, so JPEG's error stays small.
TTestBitmap Gradient(int width, int height)
{
    TTestBitmap bitmap(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.Set(x, y,
                       {static_cast<std::uint8_t>(x * 255 / std::max(1, width - 1)),
                        static_cast<std::uint8_t>(y * 255 / std::max(1, height - 1)), 128});
    return bitmap;
}

TEST(BMPWriter, WritesBottomUpPaddedRows)
{
    const struct
    {
        int Width, Height;
        double Dpi;
        std::uint32_t PerMetre;
    } cases[] = {
        {1, 1, 0, 0}, {2, 3, 72, 2835}, {3, 2, 150, 5906}, {4, 1, 0, 0}, {5, 4, 300, 11811}};
    for (const auto& c : cases) {
        const TTestBitmap bitmap = NoiseBitmap(c.Width, c.Height, 11);
        std::string file;
        TBMPWriter(bitmap.View(c.Dpi)).WriteTo(file);
        // Each row is 3 bytes per pixel rounded up to a multiple of 4: a width of 5 gives 15
        // bytes, then (15 + 3) / 4 * 4 = 16.
        const std::size_t rowBytes = (static_cast<std::size_t>(c.Width) * 3 + 3) / 4 * 4;
        ASSERT_EQ(file.size(), 54 + rowBytes * static_cast<std::size_t>(c.Height));
        EXPECT_EQ(file.substr(0, 2), "BM");
        // These are the standard offsets of the 14-byte file header and the 40-byte info header.
        // The total size is at 2, the data offset at 10, the header size at 14, width and height
        // at 18 and 22, planes and bit depth at 26 and 28, compression at 30, the padded image
        // size at 34 and the resolutions at 38 and 42.
        EXPECT_EQ(LE(file, 2, 4), file.size());
        EXPECT_EQ(LE(file, 10, 4), 54u);
        EXPECT_EQ(LE(file, 14, 4), 40u);
        EXPECT_EQ(LE(file, 18, 4), static_cast<std::uint32_t>(c.Width));
        EXPECT_EQ(LE(file, 22, 4), static_cast<std::uint32_t>(c.Height));
        EXPECT_EQ(LE(file, 26, 2), 1u);
        EXPECT_EQ(LE(file, 28, 2), 24u);
        EXPECT_EQ(LE(file, 30, 4), 0u);
        EXPECT_EQ(LE(file, 34, 4), rowBytes * static_cast<std::size_t>(c.Height));
        EXPECT_EQ(LE(file, 38, 4), c.PerMetre);
        EXPECT_EQ(LE(file, 42, 4), c.PerMetre);
        for (int y = 0; y < c.Height; ++y) {
            // Bitmap row y is stored as file row Height - 1 - y, so with a height of 3 the top row
            // comes last, at 54 + 2 * rowBytes.
            const std::size_t row = 54 + rowBytes * static_cast<std::size_t>(c.Height - 1 - y);
            for (int x = 0; x < c.Width; ++x) {
                const std::size_t at = row + static_cast<std::size_t>(x) * 3;
                // Each pixel is stored blue, green, red, so its bytes are read back in reverse
                // order.
                const TRGB stored{static_cast<std::uint8_t>(file[at + 2]),
                                  static_cast<std::uint8_t>(file[at + 1]),
                                  static_cast<std::uint8_t>(file[at])};
                ASSERT_EQ(stored, bitmap.At(x, y))
                    << c.Width << "x" << c.Height << " at " << x << "," << y;
            }
            // The padding bytes after Width * 3 must be zero, not anything taken from the source's
            // padding words.
            for (std::size_t pad = static_cast<std::size_t>(c.Width) * 3; pad < rowBytes; ++pad)
                ASSERT_EQ(file[row + pad], '\0');
        }
    }
}

TEST(PDFJPEGImage, RoundTripsThroughLibJPEG)
{
    const struct
    {
        int Width, Height, Quality;
        double MaxMeanError; // per channel
    } cases[] = {
        // Chroma is subsampled 2x2, so the steep 17x9 gradient keeps more error.
        {1, 1, 90, 2.0},   {17, 9, 100, 3.0}, {64, 48, 100, 2.0},
        {64, 48, 75, 4.0}, {64, 48, 1, 40.0},
    };
    for (const auto& c : cases) {
        const TTestBitmap bitmap = Gradient(c.Width, c.Height);
        TPDFJPEGImage jpeg(bitmap.View());
        jpeg.SetQuality(c.Quality);
        std::string file;
        jpeg.WriteTo(file);
        EXPECT_NE(file.find("\xFF\xC0"), std::string::npos) << "baseline frame expected";
        EXPECT_EQ(file.find("\xFF\xC2"), std::string::npos) << "not progressive";
        const TDecodedImage decoded = DecodeWithLibJPEG(file);
        ASSERT_TRUE(decoded.Ok) << decoded.Error;
        ASSERT_EQ(decoded.Width, c.Width);
        ASSERT_EQ(decoded.Height, c.Height);
        double error = 0;
        for (int y = 0; y < c.Height; ++y) {
            for (int x = 0; x < c.Width; ++x) {
                const TRGB a = bitmap.At(x, y);
                const TRGB b = decoded.At(x, y);
                error += std::abs(a.Red - b.Red) + std::abs(a.Green - b.Green) +
                         std::abs(a.Blue - b.Blue);
            }
        }
        // The sum covers three channels per pixel, so dividing by 3 * Width * Height gives the
        // mean error per channel; a 1x1 error of 4 summed over the channels gives 1.33.
        EXPECT_LE(error / (3.0 * c.Width * c.Height), c.MaxMeanError)
            << c.Width << "x" << c.Height << " q" << c.Quality;
    }
}

TEST(PDFJPEGImage, QualityIsClampedAndShapesTheFileSize)
{
    const TTestBitmap bitmap = NoiseBitmap(40, 30, 5);
    std::size_t previous = 0;
    // Quality is asked for in rising order, so each file must be at least as large as the one
    // before. Both -3 and 1 become 1, and EXPECT_GE lets their sizes be equal.
    for (const auto& [asked, kept] : {std::pair{-3, 1}, {1, 1}, {50, 50}, {100, 100}, {250, 100}}) {
        TPDFJPEGImage jpeg(bitmap.View());
        jpeg.SetQuality(asked);
        EXPECT_EQ(jpeg.Quality(), kept);
        std::string file;
        jpeg.WriteTo(file);
        EXPECT_GE(file.size(), previous) << asked;
        previous = file.size();
    }
}

TEST(PDFJPEGImage, LibraryErrorsBecomeExceptions)
{
    // Past libjpeg's 65500-pixel limit: its error manager must not exit the process.
    std::vector<std::uint8_t> row(70000 * 4, 0x80);
    const TBitmapView wide{row.data(), 70000, 1, 70000 * 4};
    std::string out = "kept";
    EXPECT_THROW(TPDFJPEGImage(wide).WriteTo(out), EOutputError);
    // After the throw the string still holds only its earlier text, so a failed write appends
    // nothing.
    EXPECT_EQ(out, "kept");
}

TEST(TIFFWriter, RoundTripsThroughLibTIFF)
{
    const struct
    {
        int Width, Height;
        double Dpi;
        float Stored;
    } cases[] = {{1, 1, 0, 72}, {3, 2, 150, 150}, {7, 5, 96, 96}, {200, 100, 300, 300}};
    for (const auto& c : cases) {
        const TTestBitmap bitmap = NoiseBitmap(c.Width, c.Height, 9);
        // The file goes after bytes already in the string; its offsets count from its start.
        std::string out = "prefix";
        TTIFFWriter(bitmap.View(c.Dpi)).WriteTo(out);
        ASSERT_EQ(out.substr(0, 6), "prefix");
        const TDecodedTIFF decoded = DecodeWithLibTIFF(std::string_view(out).substr(6));
        ASSERT_TRUE(decoded.Ok) << decoded.Error;
        EXPECT_EQ(decoded.Compression, 5); // LZW
        EXPECT_EQ(decoded.Photometric, 2); // RGB
        EXPECT_EQ(decoded.BitsPerSample, 8);
        EXPECT_EQ(decoded.SamplesPerPixel, 3);
        EXPECT_EQ(decoded.ResolutionUnit, 2); // inch
        EXPECT_EQ(decoded.XResolution, c.Stored);
        EXPECT_EQ(decoded.YResolution, c.Stored);
        ASSERT_EQ(decoded.Width, c.Width);
        ASSERT_EQ(decoded.Height, c.Height);
        for (int y = 0; y < c.Height; ++y)
            for (int x = 0; x < c.Width; ++x)
                ASSERT_EQ(decoded.At(x, y), bitmap.At(x, y))
                    << c.Width << "x" << c.Height << " at " << x << "," << y;
    }
}

TEST(RasterWriters, SizesBeyondTheFormatFailBeforeReadingPixels)
{
    // The buffer holds one row, while the view claims 40000 rows 160000 bytes apart, so the writer
    // must refuse the size before reading any row past the first.
    std::vector<std::uint8_t> row(40000 * 4);
    // 40000 x 40000 x 3 bytes pass BMP's 32-bit size fields.
    const TBitmapView huge{row.data(), 40000, 40000, 40000 * 4};
    std::string out;
    EXPECT_THROW(TBMPWriter(huge).WriteTo(out), EOutputError);
    EXPECT_TRUE(out.empty());
}

} // namespace
} // namespace vintrel::test
