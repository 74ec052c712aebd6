/*
 * Checks how TPDFImageDecoder turns image streams into bitmaps: sample depths, Decode arrays,
 * Indexed and colour-key spaces, stencils, soft and explicit masks with Matte, reduction toward a
 * target size under a memory budget, refusal of damaged or oversized pictures, and the JPEG, JPX,
 * Flate, RunLength and LZW paths. Each test builds its own TFixture, whose decoder reads streams
 * made from hand-written dictionary text and raw bytes. Settings such as the target size, row
 * streaming or grey pictures therefore never carry from one test to the next. Helpers make the
 * data (Noise, RunLength, LZW, MakeJPEG, FromHex). Describe turns a decoded image into a string,
 * so a streamed decode and a whole decode can be compared in one equality.
 */
#include "ImageDecoder.h"

#include "vintrel/reader/Filters.h"
#include "vintrel/reader/PDFDocument.h"
#include "vintrel/reader/PDFObject.h"
#include "vintrel/reader/PageSignals.h"
#include "vintrel/render/ColorSpace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <jpeglib.h>

using namespace vintrel;

namespace {

// A decoder over a store of hand-made objects; images are streams whose data is given as
// bytes.
struct TFixture
{
    // Members initialise in declaration order and each line uses the ones above it: Spaces takes
    // Manager, and Decoder takes Spaces and Manager. Reordering them would hand an unconstructed
    // object to a constructor.
    TPDFStructure Store;
    TPDFSimpleColorManager Manager;
    TPDFColorSpaceCache Spaces{Manager};
    TPDFImageDecoder Decoder{Spaces, Manager};

    // Parses the dictionary text with the store's parser and makes a stream from that dictionary
    // and the bytes as they would stand in the file. Any filters the dictionary names are still to
    // be applied by the decoder.
    TPDFStream* Image(const std::string& dictionary, std::string data)
    {
        TPDFObject* parsed = Store.ParseObject(dictionary);
        return Store.NewStream(parsed->AsDictionary(), std::move(data));
    }
    TPDFDecodedImage Decode(const std::string& dictionary, std::string data)
    {
        return Decoder.DecodeImage(*Image(dictionary, std::move(data)));
    }
};

// Each value is cast to char, so the values 0 to 255 that the cases use give exactly those bytes.
std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

// Pixel words of the first row: 0xAARRGGBB for ARGB32, 0x00RRGGBB for RGB24.
std::vector<std::uint32_t> Row(const TPDFBitmap& bitmap, int y = 0)
{
    // Reads row y through Pixel, one word per column, so comparisons cover only the bitmap's width
    // and never its row padding.
    std::vector<std::uint32_t> row;
    for (int x = 0; x < bitmap.Width(); ++x)
        row.push_back(bitmap.Pixel(x, y));
    return row;
}

// Every case below is one row high, so Expected is the whole picture.
struct TSampleCase
{
    const char* Name;
    const char* Dictionary;
    std::string Data;
    std::vector<std::uint32_t> Expected;
};

class SampleCases : public ::testing::TestWithParam<TSampleCase>
{
};

// When no picture comes back, the decoder's last error is printed with the failure.
TEST_P(SampleCases, Convert)
{
    TFixture f;
    const TSampleCase& c = GetParam();
    TPDFDecodedImage image = f.Decode(c.Dictionary, c.Data);
    ASSERT_TRUE(image.Picture) << f.Decoder.LastError();
    EXPECT_EQ(Row(*image.Picture), c.Expected);
}

// Traced cases: Gray2's byte 00 01 10 11 gives samples 0 to 3, scaled by 255/3 to 0x00, 0x55,
// 0xAA, 0xFF. IndexedBeyondHiVal's index 7 lies past hival 1 and comes out as the last entry,
// blue. ColorKeySixteenBit's key 256 is the bytes 1, 0, so that sample is clear (word 0), while
// 257 stays opaque with its high byte 0x01. In AsciiHexAndRunLength, FD repeats 0x80 four times,
// and the literal FF after 00 would be a fifth sample past the 4 × 1 picture.
INSTANTIATE_TEST_SUITE_P(
    Images, SampleCases,
    ::testing::Values(
        TSampleCase{"Gray8",
                    "<< /Width 3 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 >>",
                    Bytes({0, 128, 255}),
                    {0x000000, 0x808080, 0xFFFFFF}},
        TSampleCase{"Gray1Inverted",
                    "<< /Width 3 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1 "
                    "/Decode [1 0] >>",
                    Bytes({0b01000000}),
                    {0xFFFFFF, 0x000000, 0xFFFFFF}},
        TSampleCase{"Gray2",
                    "<< /Width 4 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 2 >>",
                    Bytes({0b00011011}),
                    {0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF}},
        TSampleCase{"Gray4",
                    "<< /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 4 >>",
                    Bytes({0x0F}),
                    {0x000000, 0xFFFFFF}},
        TSampleCase{"RGB16HighByte",
                    "<< /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 16 >>",
                    Bytes({0xFF, 0x01, 0x80, 0xFF, 0x00, 0x7F}),
                    {0xFF8000}},
        // ISO 32000-1 8.9.5.2: Decode applies to every space, RGB and CMYK included.
        TSampleCase{"RGBDecodeInverts",
                    "<< /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                    "/Decode [1 0 1 0 1 0] >>",
                    Bytes({255, 0, 0}),
                    {0x00FFFF}},
        TSampleCase{"CMYKDecodeInverts",
                    "<< /Width 1 /Height 1 /ColorSpace /DeviceCMYK /BitsPerComponent 8 "
                    "/Decode [1 0 1 0 1 0 1 0] >>",
                    Bytes({255, 255, 255, 255}),
                    {0xFFFFFF}},
        TSampleCase{"IndexedBeyondHiVal",
                    "<< /Width 3 /Height 1 /ColorSpace [/Indexed /DeviceRGB 1 <FF0000 0000FF>] "
                    "/BitsPerComponent 8 >>",
                    Bytes({0, 1, 7}),
                    {0xFF0000, 0x0000FF, 0x0000FF}},
        TSampleCase{"IndexedDecodeInverts",
                    "<< /Width 2 /Height 1 /ColorSpace [/Indexed /DeviceRGB 1 <FF0000 0000FF>] "
                    "/BitsPerComponent 1 /Decode [1 0] >>",
                    Bytes({0b01000000}),
                    {0x0000FF, 0xFF0000}},
        // Colour keys compare raw samples before Decode (ISO 32000-1 8.9.6.4).
        TSampleCase{"ColorKeyPureRed",
                    "<< /Width 3 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                    "/Mask [255 255 0 0 0 0] >>",
                    Bytes({255, 0, 0, 255, 0, 1, 0, 0, 0}),
                    {0x0, 0xFFFF0001, 0xFF000000}},
        TSampleCase{"ColorKeyBeforeDecode",
                    "<< /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                    "/Decode [1 0] /Mask [0 0] >>",
                    Bytes({0, 255}),
                    {0x0, 0xFF000000}},
        TSampleCase{"ColorKeySixteenBit",
                    "<< /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 16 "
                    "/Mask [256 256] >>",
                    Bytes({1, 0, 1, 1}),
                    {0x0, 0xFF010101}},
        TSampleCase{"ColorKeyIndexedRange",
                    "<< /Width 3 /Height 1 /ColorSpace [/Indexed /DeviceGray 2 <00 80 FF>] "
                    "/BitsPerComponent 8 /Mask [1 2] >>",
                    Bytes({0, 1, 2}),
                    {0xFF000000, 0x0, 0x0}},
        TSampleCase{"AsciiHexAndRunLength",
                    "<< /Width 4 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                    "/Filter [/AHx /RL] >>",
                    "FD 80 00 FF>",
                    {0x808080, 0x808080, 0x808080, 0x808080}}),
    [](const auto& param) { return std::string(param.param.Name); });

// Bits 0 and 1 of the byte are the two samples. Without Decode, the 0 sample paints as an opaque
// black word and the 1 sample stays clear; with Decode [1 0] the roles swap.
TEST(ImageDecoder, StencilPaintsZeroSamplesUnlessDecodeInverts)
{
    TFixture f;
    for (const char* decode : {"", "/Decode [1 0]"}) {
        TPDFDecodedImage image =
            f.Decode(std::string("<< /Width 2 /Height 1 /ImageMask true ") + decode + " >>",
                     Bytes({0b01000000}));
        ASSERT_TRUE(image.Picture);
        EXPECT_TRUE(image.Stencil);
        // decode[0] is '\0' only for the empty string, which is the case without a Decode entry.
        const bool inverted = decode[0] != '\0';
        EXPECT_EQ(Row(*image.Picture), (std::vector<std::uint32_t>{inverted ? 0u : 0xFF000000u,
                                                                   inverted ? 0xFF000000u : 0u}))
            << decode;
    }
}

// With both /SMask and /Mask set, only the soft mask comes back. It is an A8 bitmap of 1 × 2, not
// scaled to the 2 × 1 picture, and the picture itself stays RGB24 without alpha. The grey level
// sits in the word's top byte, so 255 reads 0xFF000000.
TEST(ImageDecoder, SoftMaskWinsAndStaysAtItsOwnSize)
{
    TFixture f;
    TPDFStream* smask = f.Image(
        "<< /Width 1 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 >>", Bytes({255, 0}));
    TPDFStream* mask = f.Image("<< /Width 2 /Height 1 /ImageMask true >>", Bytes({0xFF}));
    TPDFStream* image =
        f.Image("<< /Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 >>",
                Bytes({255, 0, 0, 0, 0, 255}));
    image->Dictionary->SetValue("SMask", smask);
    image->Dictionary->SetValue("Mask", mask);
    TPDFDecodedImage decoded = f.Decoder.DecodeImage(*image);
    ASSERT_TRUE(decoded.Picture);
    ASSERT_TRUE(decoded.Mask);
    EXPECT_EQ(decoded.Picture->Format(), TPDFPixelFormat::RGB24);
    EXPECT_EQ(Row(*decoded.Picture), (std::vector<std::uint32_t>{0xFF0000, 0x0000FF}));
    ASSERT_EQ(decoded.Mask->Format(), TPDFPixelFormat::A8);
    ASSERT_EQ(decoded.Mask->Width(), 1);
    ASSERT_EQ(decoded.Mask->Height(), 2);
    EXPECT_EQ(decoded.Mask->Pixel(0, 0), 0xFF000000u);
    EXPECT_EQ(decoded.Mask->Pixel(0, 1), 0u);
}

TEST(ImageDecoder, ExplicitMaskPaintsItsZeroSamples)
{
    TFixture f;
    // 0x40 sets the second of two mask bits. The first sample, 0, paints and reads opaque; the
    // second reads 0. The mask keeps its width of 2 beside a 1 × 1 picture.
    TPDFStream* mask = f.Image("<< /Width 2 /Height 1 /ImageMask true >>", Bytes({0x40}));
    TPDFStream* image = f.Image(
        "<< /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 >>", Bytes({0x80}));
    image->Dictionary->SetValue("Mask", mask);
    TPDFDecodedImage decoded = f.Decoder.DecodeImage(*image);
    ASSERT_TRUE(decoded.Mask);
    EXPECT_EQ(Row(*decoded.Mask), (std::vector<std::uint32_t>{0xFF000000, 0}));
}

// Pictures much larger than their draw are box-reduced while they are built, keeping four times
// the drawn pixels: each pixel is the mean of its block.
TEST(ImageDecoder, PicturesDrawnSmallAreBoxReduced)
{
    struct TCase
    {
        const char* Name;
        const char* Dictionary;
        std::string Data;
        double Target;
        int Width;
        std::vector<std::uint32_t> Expected; // first row
    };
    // 8 × 4 stencil: the left half paints (bits 0), the right half alternates.
    const std::string stencil = Bytes({0x0A, 0x05, 0x0A, 0x05});
    // Target 0.5 keeps 4 × 0.5 = 2 columns. In the stencil cases each output column is the mean of
    // four stencil columns: the right half paints half its samples and gives alpha 0x80. In
    // GrayBlocks the top-left block 0, 255, 255, 0 averages 127.5 and reads 0x80, and the block of
    // 10s reads 0x0A. Target 0 leaves the picture at full size.
    const TCase cases[] = {
        {"StencilHalvesAndMixes",
         "<< /Width 8 /Height 4 /ImageMask true >>",
         stencil,
         0.5,
         2,
         {0xFF000000, 0x80000000}},
        {"StencilAtFullSize",
         "<< /Width 8 /Height 4 /ImageMask true >>",
         stencil,
         0,
         8,
         {0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0, 0xFF000000, 0, 0xFF000000}},
        {"GrayBlocks",
         "<< /Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8 >>",
         Bytes({0, 255, 10, 10, 255, 0, 10, 10, 0, 0, 0, 0, 0, 0, 0, 0}),
         0.5,
         2,
         {0x808080, 0x0A0A0A}},
        // A keyed picture is never averaged: its holes would bleed into the colours.
        {"KeyedStaysFull",
         "<< /Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8 /Mask [0 0] >>",
         Bytes({0, 255, 10, 10, 255, 0, 10, 10, 0, 0, 0, 0, 0, 0, 0, 0}),
         0.5,
         4,
         {0, 0xFFFFFFFF, 0xFF0A0A0A, 0xFF0A0A0A}},
    };
    for (const TCase& c : cases) {
        TFixture f;
        f.Decoder.SetTargetSize(c.Target, c.Target);
        TPDFDecodedImage image = f.Decode(c.Dictionary, c.Data);
        ASSERT_TRUE(image.Picture) << c.Name;
        EXPECT_EQ(image.Picture->Width(), c.Width) << c.Name;
        EXPECT_EQ(Row(*image.Picture), c.Expected) << c.Name;
        // Reduced is expected exactly in the cases whose width drops to 2.
        EXPECT_EQ(image.Reduced, c.Width == 2) << c.Name;
    }
}

TEST(ImageDecoder, GreyPicturesComeAsOneBytePerPixelWhenAsked)
{
    struct TCase
    {
        const char* Name;
        const char* Dictionary;
        std::string Data;
        bool Asked;
        TPDFPixelFormat Format;
        std::vector<int> Levels; // first row, for A8 results
    };
    const std::string row = Bytes({0, 128, 255, 10});
    // A8 holds one level per pixel and is expected only where the picture has no colour and no
    // keyed holes. Decode [1 0] turns 128 into 127 and 10 into 245, and an Indexed table of black
    // and white reads as levels. A red entry forces RGB24, and a colour key forces ARGB32 for its
    // alpha.
    const TCase cases[] = {
        {"Gray",
         "<< /Width 4 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 >>",
         row,
         true,
         TPDFPixelFormat::A8,
         {0, 128, 255, 10}},
        {"GrayDecodeInverted",
         "<< /Width 4 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0] >>",
         row,
         true,
         TPDFPixelFormat::A8,
         {255, 127, 0, 245}},
        {"GrayReduced",
         "<< /Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8 >>",
         Bytes({0, 255, 10, 10, 255, 0, 10, 10, 0, 0, 0, 0, 0, 0, 0, 0}),
         true,
         TPDFPixelFormat::A8,
         {128, 10}},
        {"IndexedGreys",
         "<< /Width 4 /Height 1 /ColorSpace [/Indexed /DeviceRGB 1 <000000 FFFFFF>] "
         "/BitsPerComponent 8 >>",
         Bytes({0, 1, 1, 0}),
         true,
         TPDFPixelFormat::A8,
         {0, 255, 255, 0}},
        {"IndexedColours",
         "<< /Width 4 /Height 1 /ColorSpace [/Indexed /DeviceRGB 1 <000000 FF0000>] "
         "/BitsPerComponent 8 >>",
         Bytes({0, 1, 1, 0}),
         true,
         TPDFPixelFormat::RGB24,
         {}},
        {"Keyed",
         "<< /Width 4 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Mask [0 0] >>",
         row,
         true,
         TPDFPixelFormat::ARGB32,
         {}},
        {"NotAsked",
         "<< /Width 4 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 >>",
         row,
         false,
         TPDFPixelFormat::RGB24,
         {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFixture f;
        f.Decoder.SetGrayPictures(c.Asked);
        // Only GrayReduced is drawn small, so its levels are the 2 × 2 means 128 and 10.
        if (std::string(c.Name) == "GrayReduced")
            f.Decoder.SetTargetSize(0.5, 0.5);
        TPDFDecodedImage image = f.Decode(c.Dictionary, c.Data);
        ASSERT_TRUE(image.Picture);
        EXPECT_EQ(image.Picture->Format(), c.Format);
        std::vector<int> levels;
        // Levels are read straight from the first bytes of Data(), one per pixel, and only for A8
        // results. For the other formats the list stays empty and must match an empty Levels.
        for (int x = 0; c.Format == TPDFPixelFormat::A8 && x < image.Picture->Width(); ++x)
            levels.push_back(image.Picture->Data()[x]);
        EXPECT_EQ(levels, c.Levels);
    }
}

TEST(ImageDecoder, MatteColourIsTakenBackOut)
{
    TFixture f;
    // Matte [1 1 1] means the colour was stored as m + a(c − m) with m = 255. Unmixing at a =
    // 128/255 gives green 255 + (127 − 255) × 255/128 ≈ 0 and red 255. The word then holds
    // premultiplied values, so red reads 255 × 128/255 ≈ 128 next to alpha 128.
    TPDFStream* smask = f.Image("<< /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                                "/Matte [1 1 1] >>",
                                Bytes({128}));
    // Red at half alpha pre-blended with white is (255, 127, 127).
    TPDFStream* image =
        f.Image("<< /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 >>",
                Bytes({255, 127, 127}));
    image->Dictionary->SetValue("SMask", smask);
    TPDFDecodedImage decoded = f.Decoder.DecodeImage(*image);
    ASSERT_TRUE(decoded.Picture);
    const std::uint32_t p = decoded.Picture->Pixel(0, 0);
    EXPECT_EQ(p >> 24, 128u);
    EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), 128, 1);
    EXPECT_LE(static_cast<int>((p >> 8) & 0xFF), 1);
}

TEST(ImageDecoder, AbsurdSizesAreRefused)
{
    TFixture f;
    // The four sizes are an overlarge width, both sides at the int maximum, a negative width and
    // no width at all. Each must give no picture and leave no page failure reason.
    for (const char* size : {"/Width 2000000 /Height 20", "/Width 2147483647 /Height 2147483647",
                             "/Width -5 /Height 3", "/Height 3"}) {
        TPDFDecodedImage image =
            f.Decode(std::string("<< ") + size + " /ColorSpace /DeviceGray /BitsPerComponent 8 >>",
                     std::string(64, '\0'));
        EXPECT_FALSE(image.Picture) << size;
        // Damaged sizes are not pictures the page could hold: the page goes on without them.
        EXPECT_EQ(TakePageFailure(), "") << size;
    }
}

// Every picture's bitmap: size, format, coverage and pixel words.
std::string Describe(const TPDFDecodedImage& image)
{
    // Writes both bitmaps, each as its size, format enum value and every pixel word row by row,
    // with "none;" for a missing one, then the coverage and the reduced flag. Two decodes give the
    // same string only if they agree on all of these.
    std::string out;
    for (const TPDFBitmap* bitmap : {image.Picture.get(), image.Mask.get()}) {
        if (bitmap == nullptr) {
            out += "none;";
            continue;
        }
        out += std::to_string(bitmap->Width()) + "x" + std::to_string(bitmap->Height()) + " " +
               std::to_string(static_cast<int>(bitmap->Format())) + ":";
        for (int y = 0; y < bitmap->Height(); ++y) {
            for (std::uint32_t word : Row(*bitmap, y))
                out += std::to_string(word) + ",";
        }
        out += ";";
    }
    return out + " coverage " + std::to_string(image.Coverage) +
           (image.Reduced ? " reduced" : "");
}

// Bytes that vary from place to place, the same on every run.
std::string Noise(std::size_t size, unsigned seed)
{
    std::string out(size, '\0');
    for (char& c : out) {
        // A linear congruential step. Each byte is bits 16 to 23 of the new state, so the bytes
        // depend only on size and seed.
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    return out;
}

// RunLength data of `data`: literal runs of up to 128 bytes, then the end marker.
std::string RunLength(const std::string& data)
{
    std::string out;
    // A length byte n − 1, from 0 to 127, copies the next n bytes. For example, 300 bytes become
    // 127 plus 128 bytes, 127 plus 128 bytes, 43 plus 44 bytes, then 0x80.
    for (std::size_t i = 0; i < data.size(); i += 128) {
        const std::size_t n = std::min<std::size_t>(128, data.size() - i);
        out.push_back(static_cast<char>(n - 1));
        out += data.substr(i, n);
    }
    return out + "\x80";
}

TEST(ImageDecoder, RowsReadWhileConvertedGiveThePicturesOfWholeSamples)
{
    // 61 x 47 pictures: the reductions do not divide them, so edge blocks are partial.
    const std::string grey = Noise(61 * 47, 1);
    const std::string rgb = Noise(61 * 47 * 3, 2);
    // Stencil rows of 61 bits take 8 bytes each (64 bits, the last 3 unused), hence 8 × 47.
    const std::string bits = Noise(8 * 47, 3);
    // PNG rows with tags 0..4 (and a stray 9, kept as is), and TIFF rows of 4-bit samples.
    std::string png;
    // Each PNG row is one tag byte and 61 × 3 = 183 samples, 184 bytes in all. Rows with y % 6 ==
    // 5 get tag 9; the others get y % 5.
    for (int y = 0; y < 47; ++y)
        png += static_cast<char>(y % 6 == 5 ? 9 : y % 5) + rgb.substr(std::size_t(y) * 183, 183);
    const std::string deflated = DeflateData(rgb);
    std::string damaged = deflated;
    // Two bytes in the middle are flipped, so inflation goes wrong partway through the data.
    damaged[deflated.size() / 2] = static_cast<char>(damaged[deflated.size() / 2] ^ 0x5A);
    damaged[deflated.size() / 2 + 1] = static_cast<char>(damaged[deflated.size() / 2 + 1] ^ 0x77);
    std::string badCheck = deflated;
    badCheck.back() = static_cast<char>(badCheck.back() ^ 1);
    const std::string rgbSpace = "/ColorSpace /DeviceRGB /BitsPerComponent 8";
    const std::string size = "/Width 61 /Height 47 ";
    struct TCase
    {
        const char* Name;
        std::string Dictionary;
        std::string Data;
    };
    // Cut points worked out: FlatePNGCutMidRow keeps 30 whole 184-byte rows and 90 bytes of the
    // next, its tag and 89 samples. FlateTIFF4Bits rows are 61 × 3 × 4 = 732 bits, rounded up to
    // 92 bytes. RawShort holds 20 rows and 7 bytes, and StencilCut holds 20 rows and 3 bytes.
    // FlateOtherPredictorColumns gives the predictor 50 columns against a width of 61. FlateBomb
    // inflates to 8 MiB for a 61 × 47 picture.
    const TCase cases[] = {
        {"Raw", size + "/ColorSpace /DeviceGray /BitsPerComponent 8", grey},
        {"RawShort", size + rgbSpace, rgb.substr(0, 61 * 3 * 20 + 7)},
        {"RawLong", size + rgbSpace, rgb + rgb},
        {"Flate", size + rgbSpace + " /Filter /FlateDecode", deflated},
        {"FlateCut", size + rgbSpace + " /Filter /FlateDecode",
         deflated.substr(0, deflated.size() / 3)},
        {"FlateDamaged", size + rgbSpace + " /Filter /FlateDecode", damaged},
        {"FlateBadChecksum", size + rgbSpace + " /Filter /FlateDecode", badCheck},
        {"FlatePNG",
         size + rgbSpace +
             " /Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors 3 /Columns 61 >>",
         DeflateData(png)},
        {"FlatePNGCutMidRow",
         size + rgbSpace +
             " /Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors 3 /Columns 61 >>",
         DeflateData(png.substr(0, 184 * 30 + 90))},
        {"FlateTIFF4Bits",
         size + "/ColorSpace /DeviceRGB /BitsPerComponent 4 /Filter /FlateDecode "
                "/DecodeParms << /Predictor 2 /Colors 3 /BitsPerComponent 4 /Columns 61 >>",
         DeflateData(rgb.substr(0, 92 * 47))},
        {"FlateOtherPredictorColumns",
         size + "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode "
                "/DecodeParms << /Predictor 12 /Columns 50 >>",
         DeflateData(grey)},
        {"FlateBomb", size + "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
         DeflateData(std::string(std::size_t{8} << 20, '\0'))},
        {"RunLength", size + rgbSpace + " /Filter /RunLengthDecode", RunLength(rgb)},
        {"HexThenFlate", size + rgbSpace + " /Filter [/AHx /Fl]",
         [&] {
             // ASCIIHex of the deflated bytes: two upper-case digits per byte, then '>' as the end
             // marker.
             std::string hex;
             for (unsigned char c : deflated) {
                 static const char* digits = "0123456789ABCDEF";
                 hex += digits[c >> 4];
                 hex += digits[c & 15];
             }
             return hex + ">";
         }()},
        {"Keyed", size + "/ColorSpace /DeviceGray /BitsPerComponent 8 /Mask [0 100]", grey},
        {"Stencil", "/Width 61 /Height 47 /ImageMask true /Filter /Fl", DeflateData(bits)},
        {"StencilCut", "/Width 61 /Height 47 /ImageMask true /Filter /Fl",
         DeflateData(bits.substr(0, 8 * 20 + 3))},
        {"StencilDamaged", "/Width 61 /Height 47 /ImageMask true /Filter /Fl",
         DeflateData(bits).substr(0, 30) + std::string(40, '\xFF')},
    };
    for (const TCase& c : cases) {
        // Target 0 decodes at full size and 5 makes the decoder reduce, so both paths are
        // compared.
        for (const double target : {0.0, 5.0}) {
            std::string results[2];
            // results[false] holds the whole-buffer decode and results[true] the streamed one;
            // each case must give the same Describe string either way.
            for (const bool streamed : {false, true}) {
                TFixture f;
                f.Decoder.SetTargetSize(target, target);
                f.Decoder.SetStreamRows(streamed);
                TPDFStream* image = f.Image("<< " + c.Dictionary + " >>", c.Data);
                // A soft mask read the same way, at its own size.
                TPDFStream* smask = f.Image(
                    "<< /Width 61 /Height 47 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                    "/Filter /RunLengthDecode >>",
                    RunLength(grey));
                // The soft mask is attached only where neither a stencil nor a colour-key array is
                // in play. "Mask [" matches the key in Keyed, and "ImageMask" matches the
                // stencils.
                if (c.Dictionary.find("ImageMask") == std::string::npos &&
                    c.Dictionary.find("Mask [") == std::string::npos)
                    image->Dictionary->SetValue("SMask", smask);
                results[streamed] = Describe(f.Decoder.DecodeImage(*image));
            }
            EXPECT_EQ(results[1], results[0]) << c.Name << " at " << target;
        }
    }
}

// A grey RunLength picture of 16384 x 16385 samples, one more row than 2^28 samples: the left
// half 0x20, the right half 0xC0; compressed to a few megabytes.
std::string HalvesPicture()
{
    std::string row;
    for (int run = 0; run < 128; ++run) {
        // The length byte 129 repeats the next byte 257 − 129 = 128 times. 64 runs of 0x20 and 64
        // of 0xC0 make a row's 16384 samples in 256 bytes.
        row.push_back(static_cast<char>(257 - 128));
        row.push_back(static_cast<char>(run < 64 ? 0x20 : 0xC0));
    }
    std::string data;
    // 256 bytes × 16385 rows plus the end marker is a little over 4 MB.
    data.reserve(row.size() * 16385 + 1);
    for (int y = 0; y < 16385; ++y)
        data += row;
    return data + "\x80";
}

TEST(ImageDecoder, PicturesBeyondTheSampleBudgetAreReducedWhileRead)
{
    const std::string data = HalvesPicture();
    const std::string dictionary = "<< /Width 16384 /Height 16385 /ColorSpace /DeviceGray "
                                   "/BitsPerComponent 8 /Filter /RunLengthDecode >>";
    TFixture f;
    // ceil(16384 / 40) and ceil(16385 / 40) are both 410, so the last blocks cover only 24 columns
    // and 25 rows.
    f.Decoder.SetTargetSize(100, 100);
    TPDFDecodedImage image = f.Decode(dictionary, data);
    ASSERT_TRUE(image.Picture) << f.Decoder.LastError();
    EXPECT_EQ(TakePageFailure(), "");
    EXPECT_TRUE(image.Reduced);
    // Blocks of 40 x 40 samples: the picture keeps four times the pixels it is drawn with.
    EXPECT_EQ(image.Picture->Width(), 410);
    EXPECT_EQ(image.Picture->Height(), 410);
    // Block (0, 0) lies wholly in the 0x20 half and block (409, 409) wholly in the 0xC0 half, so
    // neither mean mixes the two.
    EXPECT_EQ(image.Picture->Pixel(0, 0), 0x202020u);
    EXPECT_EQ(image.Picture->Pixel(409, 409), 0xC0C0C0u);

    // Drawn at full size it is reduced as far as a picture may be held, not left out.
    TFixture full;
    // With no target size the picture is still reduced, down to at most MaxImagePixels pixels.
    TPDFDecodedImage fitted = full.Decode(dictionary, data);
    ASSERT_TRUE(fitted.Picture);
    EXPECT_EQ(TakePageFailure(), "");
    EXPECT_TRUE(fitted.Reduced);
    EXPECT_LE(std::int64_t{fitted.Picture->Width()} * fitted.Picture->Height(), MaxImagePixels);

    // Held whole, the samples are more than a picture may hold: the page fails with a reason.
    TFixture whole;
    whole.Decoder.SetTargetSize(100, 100);
    // With streaming off the decoder needs all 2^28 + 16384 samples at once, and the page fails
    // with the reason shown.
    whole.Decoder.SetStreamRows(false);
    EXPECT_FALSE(whole.Decode(dictionary, data).Picture);
    EXPECT_EQ(TakePageFailure(), "a picture of 16384 x 16385 samples is too large to draw");
}

TEST(ImageDecoder, FaxPagesBeyondTheOldSampleBudgetAreDrawn)
{
    // An A0 sheet scanned at 600 dpi, every row white: in Group 4 each row is one V0 code
    // (a 1 bit), so the data is 28087 bits of ones.
    const std::string data(28087 / 8 + 1, '\xFF');
    // 28087 / 8 + 1 = 3511 bytes hold 28088 one bits, at least one V0 code for every row.
    TFixture f;
    // Traced: four samples per pixel of 2384 would be 9536 columns, a block of 2 (19866 / 9536 ≈
    // 2.08, rounded down) and 9933 columns, which is over the budget. Two per pixel is 4768
    // columns, a block of 4 and ceil(19866 / 4) = 4967 columns.
    f.Decoder.SetTargetSize(2384, 3370);
    TPDFDecodedImage image =
        f.Decode("<< /Width 19866 /Height 28087 /ColorSpace /DeviceGray /BitsPerComponent 1 "
                 "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 19866 /Rows 28087 >> >>",
                 data);
    ASSERT_TRUE(image.Picture) << f.Decoder.LastError();
    EXPECT_EQ(TakePageFailure(), "");
    // Kept at twice the drawn size, not four times: that would hold over 32 MB.
    EXPECT_EQ(image.Picture->Width(), (19866 + 3) / 4);
    // Every row is white, so every pixel's colour bits are white once the top byte is masked off.
    EXPECT_EQ(image.Picture->Pixel(100, 100) & 0xFFFFFFu, 0xFFFFFFu);
}

TEST(ImageDecoder, LargePicturesKeepTwiceTheirDrawnSize)
{
    // A picture keeps four samples a device pixel each way unless that would hold more than
    // 32 MB (four bytes a pixel, one for grey levels); then two, even where the ratio is not
    // an integer at four (6000 samples over 1000 pixels).
    struct TCase
    {
        const char* Name;
        const char* Space;
        int Components;
        bool Gray;
        double Target;
        int Width;
    };
    // Traced: target 600 at four is 2400 pixels, a block of 6000 / 2400 = 2.5 rounded down to 2,
    // and 3000 × 3000 × 4 bytes = 36 MB, which is over. At two, 1200 pixels give a block of 5 and
    // width 1200. Grey levels at one byte a pixel keep 3000 × 3000 = 9 MB. At 1000 the block at
    // four is 1, so two gives a block of 3 and width 2000. At 500, four gives 2000 and 16 MB,
    // within the budget.
    const TCase cases[] = {
        {"RGB, 36 MB at four", "/DeviceRGB", 3, false, 600, 1200},
        {"grey levels, 9 MB at four", "/DeviceGray", 1, true, 600, 3000},
        {"RGB, unreduced at four", "/DeviceRGB", 3, false, 1000, 2000},
        {"RGB, 16 MB at four", "/DeviceRGB", 3, false, 500, 2000},
    };
    constexpr int Side = 6000;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Every row one colour, in RunLength runs of 128 bytes.
        std::string row;
        // Runs use the repeat form: a length byte of 257 − n repeats the next byte n times, with n
        // up to 128. The 18000 RGB bytes of a row make 140 runs of 128 and one of 80.
        for (int left = Side * c.Components; left > 0; left -= 128) {
            row += static_cast<char>(257 - std::min(left, 128));
            row += '\x40';
        }
        std::string data;
        for (int y = 0; y < Side; ++y)
            data += row;
        TFixture f;
        f.Decoder.SetGrayPictures(c.Gray);
        f.Decoder.SetTargetSize(c.Target, c.Target);
        TPDFDecodedImage image =
            f.Decode("<< /Width 6000 /Height 6000 /ColorSpace " + std::string(c.Space) +
                         " /BitsPerComponent 8 /Filter /RunLengthDecode >>",
                     data + "\x80");
        ASSERT_TRUE(image.Picture) << f.Decoder.LastError();
        EXPECT_EQ(image.Picture->Width(), c.Width);
        EXPECT_EQ(image.Picture->Height(), c.Width);
        // Grey levels are A8, whose level is the word's top byte.
        EXPECT_EQ(image.Picture->Pixel(c.Width / 2, c.Width / 2), c.Gray ? 0x40000000u : 0x404040u);
    }
}

TEST(ImageDecoder, PicturesThatCannotBeHeldFailThePage)
{
    // Keyed pictures are never averaged: 40000 samples wide is beyond any surface.
    TFixture f;
    std::string row;
    // 0x84 is 132, a repeat of 257 − 132 = 125 bytes of 0x10. 320 such runs fill the 40000 samples
    // of a row, and 0x10 is not keyed by [0 0].
    for (int run = 0; run < 40000 / 125; ++run)
        row += "\x84\x10";
    std::string data;
    for (int y = 0; y < 4; ++y)
        data += row;
    TPDFDecodedImage image = f.Decode("<< /Width 40000 /Height 4 /ColorSpace /DeviceGray "
                                      "/BitsPerComponent 8 /Mask [0 0] "
                                      "/Filter /RunLengthDecode >>",
                                      data + "\x80");
    EXPECT_FALSE(image.Picture);
    EXPECT_EQ(TakePageFailure(), "a picture of 40000 x 4 samples is too large to draw");
}

TEST(ImageDecoder, ShortDataAllocatesOnlyTheRowsItFills)
{
    TFixture f;
    // 10000 rows are claimed; 25 bytes fill two and a half rows of 10 samples.
    TPDFDecodedImage image =
        f.Decode("<< /Width 10 /Height 10000 /ColorSpace /DeviceGray /BitsPerComponent 8 >>",
                 std::string(25, '\x40'));
    ASSERT_TRUE(image.Picture);
    // 25 bytes at 10 a row fill rows 0 and 1 and half of row 2, so only 3 rows are allocated.
    // Coverage is the share of the claimed rows, 3 / 10000. In row 2, sample 4 has data and sample
    // 5 has none, so it reads 0.
    EXPECT_EQ(image.Picture->Height(), 3);
    EXPECT_DOUBLE_EQ(image.Coverage, 3.0 / 10000);
    EXPECT_EQ(image.Picture->Pixel(4, 2), 0x404040u);
    EXPECT_EQ(image.Picture->Pixel(5, 2), 0u);
}

TEST(ImageDecoder, FlateBombIsCutAtTheImageSize)
{
    TFixture f;
    // 8 MiB of zeros compress small but inflate far past the 16 samples of a 4 × 4 picture; the
    // test expects no picture at all.
    const std::string bomb = DeflateData(std::string(std::size_t{8} << 20, '\0'));
    TPDFDecodedImage image = f.Decode(
        "<< /Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode >>",
        bomb);
    EXPECT_FALSE(image.Picture);
}

// A baseline JPEG from libjpeg, optionally with Adobe's inverted CMYK.
std::string MakeJPEG(int width, int height, int components, const std::string& samples)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // jpeg_std_error's error_exit ends the program on a libjpeg error, so a bad call here stops
    // the test binary instead of returning.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest allocates the output buffer and sets size when compression finishes. The bytes
    // are copied into the string and the buffer is then released with free.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = components == 4 ? JCS_CMYK : components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    // Quality 100 keeps the decoded samples close to those given, which the colour checks below
    // rely on.
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    for (int y = 0; y < height; ++y) {
        // Row y starts y × width × components bytes into samples; the cast only fits libjpeg's
        // non-const row type.
        JSAMPROW row = reinterpret_cast<JSAMPROW>(const_cast<char*>(samples.data())) +
                       static_cast<std::size_t>(y * width * components);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string out(reinterpret_cast<char*>(buffer), size);
    free(buffer);
    return out;
}

TEST(ImageDecoder, AdobeCMYKJPEGIsNeverANegative)
{
    // libjpeg writes an Adobe marker for CMYK, as Adobe's applications do. Plain cyan ink, and
    // the inverted form those applications store together with an inverting /Decode, both
    // come out cyan: the marker itself never inverts.
    std::string plain;
    std::string inverted;
    for (int i = 0; i < 64; ++i) {
        plain += Bytes({255, 0, 0, 0});
        inverted += Bytes({0, 255, 255, 255});
    }
    struct TCase
    {
        std::string Samples;
        const char* Decode;
    };
    // Cyan ink is 255, 0, 0, 0 in plain form and 0, 255, 255, 255 in inverted form with an
    // inverting Decode; both must read as cyan.
    for (const TCase& c : {TCase{plain, ""}, TCase{inverted, "/Decode [1 0 1 0 1 0 1 0]"}}) {
        TFixture f;
        TPDFDecodedImage image = f.Decode(
            std::string("<< /Width 8 /Height 8 /ColorSpace /DeviceCMYK /BitsPerComponent 8 "
                        "/Filter /DCTDecode ") +
                c.Decode + " >>",
            "\n" + MakeJPEG(8, 8, 4, c.Samples));
        ASSERT_TRUE(image.Picture) << f.Decoder.LastError();
        const std::uint32_t p = image.Picture->Pixel(4, 4);
        // Cyan: little red, much green and blue.
        EXPECT_LT((p >> 16) & 0xFF, 80u) << c.Decode;
        EXPECT_GT((p >> 8) & 0xFF, 120u) << c.Decode;
        EXPECT_GT(p & 0xFF, 180u) << c.Decode;
    }
}

TEST(ImageDecoder, JPEGDrawnSmallIsDecodedAtAReducedScale)
{
    // A 64 × 64 picture of one grey drawn at 8 pixels comes back 16 columns wide, and its level
    // stays within 2 of 0x90 despite the lossy coding.
    const std::string jpeg = MakeJPEG(64, 64, 1, std::string(64 * 64, '\x90'));
    TFixture f;
    f.Decoder.SetTargetSize(8, 8);
    TPDFDecodedImage image = f.Decode(
        "<< /Width 64 /Height 64 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode >>",
        jpeg);
    ASSERT_TRUE(image.Picture);
    EXPECT_EQ(image.Picture->Width(), 16);
    EXPECT_NEAR(static_cast<int>(image.Picture->Pixel(3, 3) & 0xFF), 0x90, 2);
}

TEST(ImageDecoder, JPEGsTheDecoderPaintsDirectlyMatchTheirConvertedSamples)
{
    // JPEGs that need no conversion come from libjpeg as the finished picture; an explicit
    // default /Decode sends the same data through the samples. Both must give the same bytes,
    // also for a JPEG cut short (only its decoded rows) and for greys as levels or as RGB.
    std::string rgb;
    std::string gray;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 24; ++x) {
            rgb += Bytes({x * 10, y * 8, (x * y) % 256});
            gray += static_cast<char>((x * 11 + y * 5) % 256);
        }
    }
    const std::string rgbJPEG = MakeJPEG(24, 32, 3, rgb);
    const std::string grayJPEG = MakeJPEG(24, 32, 1, gray);
    struct TCase
    {
        const char* Name;
        const char* Space;
        const char* DefaultDecode;
        std::string Data;
        bool Levels;
    };
    const TCase cases[] = {
        {"RGB", "/DeviceRGB", "[0 1 0 1 0 1]", rgbJPEG, false},
        {"RGB cut short", "/DeviceRGB", "[0 1 0 1 0 1]", rgbJPEG.substr(0, rgbJPEG.size() / 2),
         false},
        {"grey as levels", "/DeviceGray", "[0 1]", grayJPEG, true},
        {"grey as RGB", "/DeviceGray", "[0 1]", grayJPEG, false},
        {"grey cut short", "/DeviceGray", "[0 1]", grayJPEG.substr(0, grayJPEG.size() / 2), true},
    };
    for (const TCase& c : cases) {
        // The same data is decoded twice, once plain and once with an explicit default Decode, so
        // that it takes both paths.
        const std::string head = std::string("<< /Width 24 /Height 32 /ColorSpace ") + c.Space +
                                 " /BitsPerComponent 8 /Filter /DCTDecode";
        TFixture direct;
        direct.Decoder.SetGrayPictures(c.Levels);
        TFixture converted;
        converted.Decoder.SetGrayPictures(c.Levels);
        const TPDFDecodedImage a = direct.Decode(head + " >>", c.Data);
        const TPDFDecodedImage b =
            converted.Decode(head + " /Decode " + c.DefaultDecode + " >>", c.Data);
        ASSERT_TRUE(a.Picture && b.Picture) << c.Name << ": " << direct.Decoder.LastError();
        ASSERT_EQ(a.Picture->Format(), b.Picture->Format()) << c.Name;
        ASSERT_EQ(a.Picture->Height(), b.Picture->Height()) << c.Name;
        EXPECT_EQ(a.Coverage, b.Coverage) << c.Name;
        // A8 has one byte per pixel and the other formats four. Only 24 pixels' bytes of each row
        // are compared, which leaves out any padding up to Stride.
        const int bytesPerPixel = a.Picture->Format() == TPDFPixelFormat::A8 ? 1 : 4;
        for (int y = 0; y < a.Picture->Height(); ++y) {
            const std::uint8_t* rowA = a.Picture->Data() + a.Picture->Stride() * y;
            const std::uint8_t* rowB = b.Picture->Data() + b.Picture->Stride() * y;
            ASSERT_EQ(std::memcmp(rowA, rowB, static_cast<std::size_t>(24 * bytesPerPixel)), 0)
                << c.Name << ", row " << y;
        }
    }
}

TEST(ImageDecoder, JPEGsReadByScanlineMatchThemDecodedWhole)
{
    // JPEGs that go through the sample conversion are fed to it a scanline at a time; the
    // picture, its coverage and its reduction must be those of the samples held whole, at
    // full size and at libjpeg's reduced scales, and for a JPEG soft mask (reduced by boxes).
    std::string rgb;
    std::string gray;
    std::string cmyk;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 40; ++x) {
            rgb += Bytes({x * 6, y * 5, (x * y) % 256});
            gray += static_cast<char>((x * 11 + y * 5) % 256);
            cmyk += Bytes({x * 6, y * 5, (x + y) * 3, (x * y) % 200});
        }
    }
    const std::string rgbJPEG = MakeJPEG(40, 48, 3, rgb);
    const std::string grayJPEG = MakeJPEG(40, 48, 1, gray);
    const std::string cmykJPEG = MakeJPEG(40, 48, 4, cmyk);
    struct TCase
    {
        const char* Name;
        const char* Rest;
        std::string Data;
        bool SoftMask;
    };
    // The four-component JPEG is written as CMYK. The cut cases keep a half and a third of the
    // data. The soft-mask case also decodes a grey JPEG of the same size as its SMask.
    const TCase cases[] = {
        {"RGB", "/ColorSpace /DeviceRGB /Decode [0 1 0 1 0 1]", rgbJPEG, false},
        {"grey", "/ColorSpace /DeviceGray /Decode [0 1]", grayJPEG, false},
        {"CMYK", "/ColorSpace /DeviceCMYK", cmykJPEG, false},
        {"CMYK, Adobe-inverted", "/ColorSpace /DeviceCMYK /Decode [1 0 1 0 1 0 1 0]", cmykJPEG,
         false},
        {"RGB cut short", "/ColorSpace /DeviceRGB /Decode [0 1 0 1 0 1]",
         rgbJPEG.substr(0, rgbJPEG.size() / 2), false},
        {"CMYK cut short", "/ColorSpace /DeviceCMYK", cmykJPEG.substr(0, cmykJPEG.size() / 3),
         false},
        {"RGB with a JPEG soft mask", "/ColorSpace /DeviceRGB", rgbJPEG, true},
    };
    for (const TCase& c : cases) {
        for (const double target : {0.0, 5.0}) {
            std::string results[2];
            for (const bool streamed : {false, true}) {
                TFixture f;
                f.Decoder.SetTargetSize(target, target);
                f.Decoder.SetStreamRows(streamed);
                TPDFStream* image = f.Image(std::string("<< /Width 40 /Height 48 ") + c.Rest +
                                                " /BitsPerComponent 8 /Filter /DCTDecode >>",
                                            c.Data);
                if (c.SoftMask)
                    image->Dictionary->SetValue(
                        "SMask", f.Image("<< /Width 40 /Height 48 /ColorSpace /DeviceGray "
                                         "/BitsPerComponent 8 /Filter /DCTDecode >>",
                                         grayJPEG));
                const TPDFDecodedImage decoded = f.Decoder.DecodeImage(*image);
                ASSERT_TRUE(decoded.Picture) << c.Name << ": " << f.Decoder.LastError();
                results[streamed] = Describe(decoded);
            }
            EXPECT_EQ(results[1], results[0]) << c.Name << " at " << target;
        }
    }
}

// LZW codes packed most significant bit first, each at the width given.
std::string PackCodes(const std::vector<std::pair<unsigned, unsigned>>& codes)
{
    std::string out;
    // Codes are shifted into bits, and whole bytes are taken off the top as soon as 8 or more bits
    // are pending. Pending bits stay under 8 + 12, so whatever falls off the 64-bit accumulator
    // has already been written.
    unsigned long long bits = 0;
    unsigned count = 0;
    for (const auto& [code, width] : codes) {
        bits = (bits << width) | code;
        count += width;
        while (count >= 8) {
            out += static_cast<char>((bits >> (count - 8)) & 0xFF);
            count -= 8;
        }
    }
    // The last partial byte is padded with zero bits on the right.
    if (count > 0)
        out += static_cast<char>((bits << (8 - count)) & 0xFF);
    return out;
}

// LZW data of `data` (early change): a clear code first; with `clearWhenFull` another each time
// the table fills, else the table stays full to the end; an end code last unless `end` is off.
std::string LZW(const std::string& data, bool clearWhenFull, bool end = true)
{
    std::vector<std::pair<unsigned, unsigned>> codes;
    std::map<std::string, unsigned> table;
    // Codes 256 and 257 are clear and end, so the first free entry is 258 and codes start 9 bits
    // wide.
    unsigned next = 258;
    unsigned width = 9;
    const auto reset = [&] {
        table.clear();
        for (unsigned c = 0; c < 256; ++c)
            table[std::string(1, static_cast<char>(c))] = c;
        next = 258;
        width = 9;
    };
    codes.push_back({256, 9});
    reset();
    std::string w;
    for (char c : data) {
        if (table.count(w + c) != 0) {
            w += c;
            continue;
        }
        codes.push_back({table[w], width});
        // Entries stop at 4095; with clearWhenFull off nothing more is added and the width stays
        // 12. Widening trace: after entry 510, next is 511, and 511 + 1 reaches 2^9, so the width
        // becomes 10 already.
        if (next <= 4095)
            table[w + c] = next++;
        // The decoder stores each entry a code later: it widens one code early.
        while (width < 12 && next + 1 >= (1u << width))
            ++width;
        w = std::string(1, c);
        // The table is cleared once entry 4093 has been added, before it fills. The clear code
        // goes out at the current width, 12, and reset brings the width back to 9.
        if (clearWhenFull && next == 4094) {
            codes.push_back({256, width});
            reset();
        }
    }
    // The string still pending at the end goes out as its own code.
    if (!w.empty())
        codes.push_back({table[w], width});
    if (end)
        codes.push_back({257, width});
    return PackCodes(codes);
}

TEST(ImageDecoder, LZWPicturesReadRowByRowMatchThemDecodedWhole)
{
    // The rows made while the codes are read must be those of the reader's whole-buffer
    // decoder, also where it takes a side on damaged data: a clear code keeps the previous
    // string, a code past the next free slot ends the data, a full table takes no entries.
    const std::string noise = Noise(160 * 90 * 3, 7);
    std::string smooth;
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 160 * 3; ++x)
            smooth += static_cast<char>((x / 7 + y / 5) % 256);
    const std::string size = "/Width 160 /Height 90 /ColorSpace /DeviceRGB /BitsPerComponent 8 ";
    const std::string lzw = size + "/Filter /LZWDecode ";
    struct TCase
    {
        const char* Name;
        std::string Dictionary;
        std::string Data;
    };
    // In "code defined while read" there is no leading clear, and 258 is used just as it would be
    // defined, so it stands for the previous string plus its own first byte, AA. "code past the
    // next free slot" uses 300 while 259 is next free. "predictor 2" gives 480 columns, 160 × 3.
    const TCase cases[] = {
        {"noise, clears when full", lzw, LZW(noise, true)},
        {"noise, full table kept", lzw, LZW(noise, false)},
        {"smooth, long strings", lzw, LZW(smooth, true)},
        {"no end code, cut short", lzw, LZW(noise, true, false).substr(0, 9000)},
        {"late change",
         lzw + "/DecodeParms << /EarlyChange 0 >>",
         PackCodes({{256, 9}, {65, 9}, {66, 9}, {258, 9}, {259, 9}, {257, 9}})},
        {"clear keeps the previous string", lzw,
         PackCodes({{256, 9}, {65, 9}, {66, 9}, {258, 9}, {256, 9}, {67, 9}, {68, 9},
                    {258, 9}, {259, 9}, {257, 9}})},
        {"code defined while read", lzw,
         PackCodes({{65, 9}, {258, 9}, {259, 9}, {260, 9}, {257, 9}})},
        {"code past the next free slot", lzw,
         PackCodes({{256, 9}, {65, 9}, {66, 9}, {300, 9}, {67, 9}, {257, 9}})},
        {"two clears first", lzw, PackCodes({{256, 9}, {256, 9}, {65, 9}, {258, 9}, {257, 9}})},
        {"predictor 2", lzw + "/DecodeParms << /Predictor 2 /Columns 480 >>",
         LZW(smooth, true)},
        {"grey stencil", "/Width 160 /Height 90 /ImageMask true /Filter /LZWDecode",
         LZW(noise.substr(0, 20 * 90), true)},
    };
    for (const TCase& c : cases) {
        // Target 12 reduces the 160 × 90 pictures; 0 leaves them whole.
        for (const double target : {0.0, 12.0}) {
            std::string results[2];
            for (const bool streamed : {false, true}) {
                TFixture f;
                f.Decoder.SetTargetSize(target, target);
                f.Decoder.SetStreamRows(streamed);
                results[streamed] = Describe(f.Decode("<< " + c.Dictionary + " >>", c.Data));
            }
            // A decode that gave no picture would still compare equal, so the string must not
            // start with "none;", the marker Describe writes for a missing picture.
            EXPECT_NE(results[0].substr(0, 5), "none;") << c.Name << " at " << target;
            EXPECT_EQ(results[1], results[0]) << c.Name << " at " << target;
        }
    }
}

std::string FromHex(std::string_view hex)
{
    std::string out;
    // Hex digits are read two at a time; a trailing odd digit is dropped.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

TEST(ImageDecoder, JPXTakesItsSpaceAndAlphaFromTheCodestream)
{
    // A 4 × 4 sRGB JP2 file of red at alpha 128 (made with OpenJPEG).
    const std::string jp2 = FromHex("0000000c6a5020200d0a870a00000014667479706a703220000000006a7032"
                                    "200000002d6a7032680000001669686472"
                                    "00000004000000040004070700000000000f636f6c72010000000000100000"
                                    "00a46a703263ff4fff5100320000000000"
                                    "04000000040000000000000000000000040000000400000000000000000004"
                                    "070101070101070101070101ff52000c00"
                                    "000001000204040001ff5c000a4040484850484850ff640025000143726561"
                                    "746564206279204f70656e4a5045472076"
                                    "657273696f6e20322e352e30ff90000a0000000000230001ff93cfb40400df"
                                    "800807df800807808080808080808080ff"
                                    "d9");
    // Without SMaskInData no mask comes back. With it, the alpha becomes a separate mask in which
    // 128 reads 0x80000000.
    for (const bool inData : {false, true}) {
        TFixture f;
        TPDFDecodedImage image = f.Decode(std::string("<< /Width 4 /Height 4 /Filter /JPXDecode ") +
                                              (inData ? "/SMaskInData 1" : "") + " >>",
                                          jp2);
        ASSERT_TRUE(image.Picture) << f.Decoder.LastError();
        // The alpha is kept as a mask of its own, applied when the picture is drawn.
        EXPECT_EQ(image.Picture->Pixel(1, 1), 0xFF0000u);
        ASSERT_EQ(static_cast<bool>(image.Mask), inData);
        if (inData) {
            EXPECT_EQ(image.Mask->Pixel(1, 1), 0x80000000u);
        }
    }
}

TEST(ImageDecoder, DamagedCodecDataDrawsNothing)
{
    TFixture f;
    struct TCase
    {
        const char* Filter;
        std::string Data;
    };
    // A JPX codestream (SOC, SIZ) whose header claims 100000 × 100000 pixels is refused before
    // anything is decoded.
    std::string siz = Bytes({0xFF, 0x4F, 0xFF, 0x51, 0x00, 0x29, 0x00, 0x00});
    siz += Bytes({0x00, 0x01, 0x86, 0xA0, 0x00, 0x01, 0x86, 0xA0});
    siz += std::string(16, '\0');
    siz += Bytes({0x00, 0x01, 0x86, 0xA0, 0x00, 0x01, 0x86, 0xA0, 0x00, 0x01, 0x07, 0x01, 0x01});
    siz += Bytes({0xFF, 0xD9});
    // Each damaged input (text that is not a JPEG, empty data, junk, and the oversized codestream)
    // must give no picture and a non-empty last error from the same decoder.
    for (const TCase& c : {TCase{"/DCTDecode", "not a jpeg"}, TCase{"/DCTDecode", ""},
                           TCase{"/JPXDecode", "junk junk junk"}, TCase{"/JPXDecode", siz}}) {
        TPDFDecodedImage image = f.Decode(std::string("<< /Width 8 /Height 8 /ColorSpace "
                                                      "/DeviceGray /BitsPerComponent 8 /Filter ") +
                                              c.Filter + " >>",
                                          c.Data);
        EXPECT_FALSE(image.Picture) << c.Filter;
        EXPECT_FALSE(f.Decoder.LastError().empty());
    }
}

} // namespace

// issue12213: a 4-bit JPX logo in an /Indexed space whose codestream carries its own palette.
// The PDF's table names the colours; the codestream's palette is not applied.
TEST(ImageDecoder, IndexedJPXTakesItsColoursFromThePDFTable)
{
    const std::filesystem::path file =
        std::filesystem::path(PAGELIGHT_CORPUS_DIR) / "pdfjs/issue12213.pdf";
    // Without the shared corpus the test is skipped, not failed.
    if (!std::filesystem::exists(file))
        GTEST_SKIP() << "no shared corpus";
    TPDFDocument document;
    ASSERT_TRUE(document.OpenFromFile(file.string()));
    // Object 16 is expected to be the logo's image stream; dynamic_cast gives null for any other
    // kind of object, which fails the next line.
    auto* stream = dynamic_cast<TPDFStream*>(document.GetObjectByNumber(16));
    ASSERT_NE(stream, nullptr);
    TPDFSimpleColorManager manager;
    TPDFColorSpaceCache spaces{manager};
    TPDFImageDecoder decoder{spaces, manager};
    const TPDFDecodedImage image = decoder.DecodeImage(*stream);
    ASSERT_TRUE(image.Picture) << decoder.LastError();
    // The shield's blue, as the references draw it; the codestream's palette gives cyan.
    int blue = 0;
    int cyan = 0;
    for (int y = 0; y < image.Picture->Height(); ++y) {
        for (int x = 0; x < image.Picture->Width(); ++x) {
            // The alpha byte is masked off and only exact matches are counted.
            const std::uint32_t p = image.Picture->Pixel(x, y) & 0xFFFFFF;
            blue += p == 0x0082DE;
            cyan += p == 0x00FFFF;
        }
    }
    EXPECT_GT(blue, 100);
    EXPECT_EQ(cyan, 0);
}
