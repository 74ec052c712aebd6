/*
 * Tests for the PNG chunk scanner. A small builder puts together the signature and the chunks byte
 * by byte, the scanner reads them back, and each test checks the fields it fills: the header
 * values, where the palette, the transparency and the first image-data chunk sit, and the
 * resolution. The resolution cases pin how pixels per metre, or a bare aspect ratio, become dots
 * per inch, including values at the 32-bit limit. Damaged or foreign input must only leave the
 * scanner's flags false, and a later scan must clear what an earlier one found.
 */
#include "PNGReader.h"
#include "TestBitmap.h"

#include "raster/PNGWriter.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace vintrel::test {
namespace {

// Builds PNG files chunk by chunk, with correct CRCs unless told otherwise.
class TPNGBuilder
{
public:
    // Every file opens with the 8-byte PNG signature, so the first chunk's length field lies at
    // offset 8.
    TPNGBuilder() : FBytes("\x89PNG\r\n\x1A\n", 8) {}

    TPNGBuilder& Chunk(const std::string& type, const std::string& data)
    {
        // Recorded before the length is appended, so each offset points at the chunk's length
        // field. The type follows 4 bytes later and the data 8 bytes later, which the tests use as
        // Offsets[i] + 4 and Offsets[i] + 8.
        Offsets.push_back(FBytes.size());
        AppendBE32(FBytes, static_cast<std::uint32_t>(data.size()));
        const std::string body = type + data;
        FBytes += body;
        // The CRC covers the type and the data but not the length. It comes from zlib's crc32 with
        // a zero seed and is written big-endian, like the length.
        AppendBE32(FBytes,
                   static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                    static_cast<uInt>(body.size()))));
        return *this;
    }
    TPNGBuilder& Header(std::uint32_t width, std::uint32_t height, int colorType)
    {
        std::string data;
        AppendBE32(data, width);
        AppendBE32(data, height);
        // Bit depth 8, the given colour type, then zero compression, filter and interlace bytes,
        // making a 13-byte IHDR body.
        data += std::string{'\x08', static_cast<char>(colorType), '\0', '\0', '\0'};
        return Chunk("IHDR", data);
    }
    TPNGBuilder& Physical(std::uint32_t x, std::uint32_t y, int unit)
    {
        std::string data;
        AppendBE32(data, x);
        AppendBE32(data, y);
        // Unit 1 means pixels per metre; unit 0 leaves only the ratio of x to y.
        data.push_back(static_cast<char>(unit));
        return Chunk("pHYs", data);
    }
    TPNGBuilder& Raw(const std::string& bytes)
    {
        // Appends the bytes as they are, with no length, no CRC and no entry in Offsets, so a test
        // can build a malformed tail.
        FBytes += bytes;
        return *this;
    }
    const std::string& Bytes() const { return FBytes; }

    std::vector<std::size_t> Offsets; // of each chunk's length field

private:
    static void AppendBE32(std::string& out, std::uint32_t value)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<char>((value >> shift) & 0xFFu));
    }

    std::string FBytes;
};

TPNGReader Scan(const std::string& bytes)
{
    TPNGReader reader;
    reader.Scan(bytes);
    return reader;
}

TEST(PNGReader, FindsTheChunksTheImageDecoderPatches)
{
    TPNGBuilder png;
    // Colour type 3 uses a palette, so PLTE and tRNS apply. The gAMA chunk moves every later
    // offset.
    png.Header(7, 5, 3)
        .Chunk("gAMA", std::string(4, '\1'))
        .Chunk("PLTE", std::string("\1\2\3\4\5\6\7", 7))
        .Chunk("tRNS", "\x80")
        .Chunk("IDAT", "abc")
        .Chunk("IDAT", "def")
        .Chunk("IEND", "");
    const TPNGReader reader = Scan(png.Bytes());
    EXPECT_TRUE(reader.IsPNG);
    EXPECT_TRUE(reader.HasHeader);
    EXPECT_EQ(reader.Width, 7u);
    EXPECT_EQ(reader.Height, 5u);
    EXPECT_EQ(reader.BitDepth, 8);
    EXPECT_EQ(reader.ColorType, 3);
    ASSERT_TRUE(reader.HasPalette);
    EXPECT_EQ(reader.Palette, std::string("\1\2\3\4\5\6\7", 7));
    // Seven palette bytes hold two whole RGB entries, and the leftover byte is not counted.
    EXPECT_EQ(reader.PaletteCount, 2u);
    // The palette position is its data, 8 bytes past the length field. The transparency and IDAT
    // positions below are the length fields themselves.
    EXPECT_EQ(reader.PalettePosition, png.Offsets[2] + 8);
    ASSERT_TRUE(reader.HasTransparency);
    EXPECT_EQ(reader.Transparency, std::string("\x80"));
    EXPECT_EQ(reader.TransparencyPosition, png.Offsets[3]);
    ASSERT_TRUE(reader.HasImageData);
    EXPECT_EQ(reader.FirstIDATPosition, png.Offsets[4]);
    // With no pHYs chunk, both directions read as 96.
    EXPECT_EQ(reader.HorizontalDpi, 96);
    EXPECT_EQ(reader.VerticalDpi, 96);
}

TEST(PNGReader, ReadsTheResolution)
{
    const struct
    {
        std::uint32_t X, Y;
        int Unit;
        std::int64_t DpiX, DpiY;
    } cases[] = {
        {2835, 2835, 1, 72, 72},
        {11812, 5906, 1, 300, 150},
        {100, 200, 0, 96, 192},                            // aspect ratio only
        {0, 500, 0, 96, 96},                               // a zero takes both as 96
        {0xFFFFFFFF, 0xFFFFFFFF, 1, 109092169, 109092169}, // no 32-bit overflow
        {1, 0xFFFFFFFF, 0, 96, 412316860320},              // nor in the ratio
    };
    // With unit 1 the value is scaled by 0.0254 metres per inch: 2835 × 0.0254 = 72.01 gives 72,
    // and 0xFFFFFFFF gives 109092169. With unit 0 the horizontal is 96 and the vertical is 96 × Y
    // / X, so 100 and 200 give 192.
    for (const auto& c : cases) {
        TPNGBuilder png;
        png.Header(1, 1, 2).Physical(c.X, c.Y, c.Unit).Chunk("IEND", "");
        const TPNGReader reader = Scan(png.Bytes());
        EXPECT_EQ(reader.HorizontalDpi, c.DpiX) << c.X << " " << c.Y << " " << c.Unit;
        EXPECT_EQ(reader.VerticalDpi, c.DpiY) << c.X << " " << c.Y << " " << c.Unit;
    }
}

TEST(PNGReader, ScansWhatTheWriterWrites)
{
    const TTestBitmap bitmap = NoiseBitmap(9, 4, 3);
    TPNGWriter writer(bitmap.View());
    writer.SetResolution(300);
    std::string file;
    writer.WriteTo(file);
    const TPNGReader reader = Scan(file);
    EXPECT_EQ(reader.Width, 9u);
    EXPECT_EQ(reader.Height, 4u);
    EXPECT_EQ(reader.ColorType, 2);
    EXPECT_EQ(reader.HorizontalDpi, 300);
    ASSERT_TRUE(reader.HasImageData);
    // FirstIDATPosition is the length field, so the chunk type sits 4 bytes after it.
    EXPECT_EQ(file.substr(reader.FirstIDATPosition + 4, 4), "IDAT");
}

TEST(PNGReader, StopsQuietlyOnDamagedInput)
{
    const std::string header = TPNGBuilder().Header(3, 2, 2).Bytes();
    const struct
    {
        const char* Name;
        std::string Bytes;
        bool IsPNG, HasHeader, HasPalette;
    } cases[] = {
        {"empty", "", false, false, false},
        {"not a PNG", "GIF89a and more bytes", false, false, false},
        {"signature only", header.substr(0, 8), true, false, false},
        {"first chunk not IHDR", TPNGBuilder().Chunk("PLTE", "abc").Header(3, 2, 2).Bytes(), true,
         false, false},
        {"chunk length past the end",
         TPNGBuilder().Header(3, 2, 2).Raw(std::string("\x7F\xFF\xFF\xFFPLTEabc", 11)).Bytes(),
         true, true, false},
        {"truncated CRC", header.substr(0, header.size() - 2), true, true, false},
        {"chunks after IEND",
         TPNGBuilder().Header(3, 2, 2).Chunk("IEND", "").Chunk("PLTE", "abc").Bytes(), true, true,
         false},
        {"short IHDR",
         TPNGBuilder().Chunk("IHDR", std::string("\0\0\0\3", 4)).Chunk("PLTE", "abc").Bytes(), true,
         true, true},
    };
    // An IHDR that comes second is not taken as the header. A header whose CRC is cut short still
    // counts. A 4-byte IHDR still yields its width of 3, and the PLTE after it is still read.
    for (const auto& c : cases) {
        const TPNGReader reader = Scan(c.Bytes);
        EXPECT_EQ(reader.IsPNG, c.IsPNG) << c.Name;
        EXPECT_EQ(reader.HasHeader, c.HasHeader) << c.Name;
        EXPECT_EQ(reader.HasPalette, c.HasPalette) << c.Name;
        if (c.HasHeader) {
            EXPECT_EQ(reader.Width, 3u) << c.Name;
        }
    }
    // A second scan forgets the first.
    TPNGReader reader;
    // Palette type with a PLTE, so the first scan sets HasPalette and Width, and the second scan
    // must clear them.
    reader.Scan(TPNGBuilder().Header(3, 2, 3).Chunk("PLTE", "abc").Bytes());
    reader.Scan("nothing");
    EXPECT_FALSE(reader.HasPalette);
    EXPECT_EQ(reader.Width, 0u);
}

} // namespace
} // namespace vintrel::test
