// The rules the front ends take from the facade instead of keeping copies: format names and
// extensions, the raster size of a page, the page-range bounds.
#include "vintrel/facade/Vintrel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

using namespace vintrel;

namespace {

TEST(OutputFormats, NamesExtensionsAndCodesRoundTrip)
{
    struct TCase
    {
        TOutputFormat Format;
        int Code; // what settings store
        const char* Name;
        const char* Extension;
    };
    const TCase cases[] = {
        {TOutputFormat::BMP, 0, "BMP", ".bmp"}, {TOutputFormat::JPEG, 1, "JPEG", ".jpg"},
        {TOutputFormat::WMF, 2, "WMF", ".wmf"}, {TOutputFormat::EMF, 3, "EMF", ".emf"},
        {TOutputFormat::EPS, 4, "EPS", ".eps"}, {TOutputFormat::PNG, 5, "PNG", ".png"},
        {TOutputFormat::GIF, 6, "GIF", ".gif"}, {TOutputFormat::TIFF, 7, "TIFF", ".tiff"},
    };
    ASSERT_EQ(std::size(cases), OutputFormats.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const TCase& c = cases[i];
        EXPECT_EQ(OutputFormats[i], c.Format) << c.Name;
        EXPECT_EQ(static_cast<int>(c.Format), c.Code) << c.Name;
        EXPECT_EQ(OutputFormatFromCode(c.Code), c.Format) << c.Name;
        EXPECT_EQ(OutputFormatName(c.Format), c.Name);
        EXPECT_EQ(OutputFormatExtension(c.Format), c.Extension) << c.Name;
        EXPECT_EQ(OutputFormatFromName(c.Name), c.Format) << c.Name;
        // The command line's lower-case names, and the extension without its dot.
        std::string lower = c.Name;
        for (char& ch : lower)
            ch = static_cast<char>(ch - 'A' + 'a');
        EXPECT_EQ(OutputFormatFromName(lower), c.Format) << lower;
        EXPECT_EQ(OutputFormatFromName(OutputFormatExtension(c.Format).substr(1)), c.Format)
            << c.Extension;
    }
    EXPECT_EQ(OutputFormatFromName("Tif"), TOutputFormat::TIFF);
    for (const char* unknown : {"", "jpe", "png ", "pdf", "jpegs"})
        EXPECT_EQ(OutputFormatFromName(unknown), std::nullopt) << unknown;
    for (int code : {-1, 8, 100})
        EXPECT_EQ(OutputFormatFromCode(code), std::nullopt) << code;
}

std::int32_t ReadLE32(const std::string& bytes, std::size_t at)
{
    std::int32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// The size the front ends check before a render is the size the render makes.
TEST(RasterSize, IsTheSizeOfTheRenderedRaster)
{
    struct TCase
    {
        double Width, Height, Dpi;
        std::int64_t Pixels[2];
    };
    const TCase cases[] = {
        {612, 792, 96, {816, 1056}},
        {612, 792, 100, {850, 1100}},
        {595.3, 841.9, 72, {596, 842}}, // short of the nearest whole number: one more
        {0.2, 0.2, 72, {1, 1}},
        {10.5, 10.5, 72, {11, 11}}, // halves go to even, 10, which falls short
        {200, 100, 0.5, {2, 1}},
    };
    for (const TCase& c : cases) {
        const TVintrel::TRasterSize size = TVintrel::RasterSize(c.Width, c.Height, c.Dpi);
        EXPECT_EQ(size.Width, c.Pixels[0]) << c.Width << " at " << c.Dpi;
        EXPECT_EQ(size.Height, c.Pixels[1]) << c.Height << " at " << c.Dpi;
        if (c.Dpi != static_cast<int>(c.Dpi))
            continue;
        TVintrel engine;
        ASSERT_EQ(engine.ResizePage(c.Width, c.Height), 1);
        std::string bmp;
        ASSERT_TRUE(engine.WritePageImage(static_cast<int>(c.Dpi), 1, bmp, TOutputFormat::BMP));
        ASSERT_GE(bmp.size(), 26u);
        EXPECT_EQ(ReadLE32(bmp, 18), size.Width) << c.Width << " at " << c.Dpi;
        EXPECT_EQ(std::abs(ReadLE32(bmp, 22)), size.Height) << c.Height << " at " << c.Dpi;
    }
    // Sides too large to count are 2^40, beyond every limit.
    EXPECT_EQ(TVintrel::RasterSize(1e300, 1, 72).Width, std::int64_t{1} << 40);
    EXPECT_GT(TVintrel::RasterSize(TVintrel::MaxRasterSide + 1, 1, 72).Width,
              TVintrel::MaxRasterSide);
}

// One page-range grammar with one bound: a number is read while it fits 32 bits, whatever its
// leading zeros; a bigger one drops its item, as the selection a conversion keeps drops it.
TEST(PageRangePages, NumbersBeyond32BitsDropTheirItem)
{
    struct TCase
    {
        const char* Text;
        std::vector<int> Pages;
    };
    const TCase cases[] = {
        {"1-2147483647", {1, 2, 3}},     {"1-2147483648", {}},
        {"1-999999999999999", {}},       {"99999999999999999999999,2", {2}},
        {"0000000000000000000003", {3}}, {"2-00000000000000000000000000000000000000000001", {1, 2}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TVintrel::PageRangePages(c.Text, 3), c.Pages) << c.Text;
}

} // namespace
