// Encoding a rendered A4 page at 150 dpi (1240 x 1754) in each output format. The page is
// synthetic but shaped like a real one: white paper, lines of anti-aliased glyphs drawn from a
// small repeating set, a gradient picture with a flat disc on it, and two coloured rules.
#include "raster/BMPWriter.h"
#include "raster/ColorQuantizer.h"
#include "raster/PDFGIFWriter.h"
#include "raster/PDFJPEGImage.h"
#include "raster/PNGWriter.h"
#include "raster/TIFFWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using namespace vintrel;

namespace {

constexpr int PageWidth = 1240;
constexpr int PageHeight = 1754;

// A white page with text lines, a picture band and two rules, built once in the constructor from a
// fixed seed, so every run encodes the same pixels.
class TPage
{
public:
    // Every pixel starts as white 0x00RRGGBB. The rules are drawn last, so they overwrite text or
    // picture pixels on their rows.
    TPage() : FPixels(static_cast<std::size_t>(PageWidth) * PageHeight, 0x00FFFFFFu)
    {
        DrawText();
        DrawPicture();
        for (int x = 100; x < PageWidth - 100; ++x) {
            Put(x, 100, 0x003060C0u);
            Put(x, PageHeight - 100, 0x00C03020u);
        }
    }

    // Rows are packed with no padding, so the stride is the width times 4 bytes, and the
    // resolution is 150 dpi both ways.
    TBitmapView View() const
    {
        return {reinterpret_cast<const std::uint8_t*>(FPixels.data()),
                PageWidth,
                PageHeight,
                PageWidth * 4,
                150.0,
                150.0};
    }

private:
    static constexpr int GlyphWidth = 11;
    static constexpr int GlyphHeight = 17;
    using TGlyph = std::array<std::uint8_t, GlyphWidth * GlyphHeight>; // coverage 0..255

    // A linear congruential step. The shift drops the low bits, which repeat with short periods
    // when the modulus is a power of two.
    std::uint32_t Random()
    {
        FSeed = FSeed * 1664525u + 1013904223u;
        return FSeed >> 8;
    }

    void Put(int x, int y, std::uint32_t pixel)
    {
        FPixels[static_cast<std::size_t>(y) * PageWidth + static_cast<std::size_t>(x)] = pixel;
    }

    // Strokes of two pixels with a grey fringe, as a rasteriser with anti-aliasing leaves them.
    TGlyph MakeGlyph()
    {
        TGlyph ink{};
        // Two to four strokes per glyph.
        const int strokes = 2 + static_cast<int>(Random() % 3);
        for (int s = 0; s < strokes; ++s) {
            const bool vertical = Random() % 2 == 0;
            // The offset stays in 1..8 for vertical strokes and 1..14 for horizontal ones, so the
            // second pixel of the stroke, at offset + 1, stays inside the 11 x 17 cell.
            const int at =
                1 + static_cast<int>(Random() % (vertical ? GlyphWidth - 3 : GlyphHeight - 3));
            for (int i = 1; i < (vertical ? GlyphHeight - 1 : GlyphWidth - 1); ++i) {
                for (int w = 0; w < 2; ++w) {
                    const int x = vertical ? at + w : i;
                    const int y = vertical ? i : at + w;
                    ink[static_cast<std::size_t>(y * GlyphWidth + x)] = 255;
                }
            }
        }
        // A 3 x 3 blur with the centre weighted 8 and each of the eight neighbours weighted 1, so
        // the weights sum to 16 and full ink stays at 255. A background pixel beside a vertical
        // stroke gets 3 x 255 / 16 = 47. Clamping repeats the edge pixels.
        TGlyph glyph{};
        for (int y = 0; y < GlyphHeight; ++y) {
            for (int x = 0; x < GlyphWidth; ++x) {
                int sum = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int sx = std::clamp(x + dx, 0, GlyphWidth - 1);
                        const int sy = std::clamp(y + dy, 0, GlyphHeight - 1);
                        sum += ink[static_cast<std::size_t>(sy * GlyphWidth + sx)] *
                               (dx == 0 && dy == 0 ? 8 : 1);
                    }
                glyph[static_cast<std::size_t>(y * GlyphWidth + x)] =
                    static_cast<std::uint8_t>(sum / 16);
            }
        }
        return glyph;
    }

    void DrawText()
    {
        std::vector<TGlyph> glyphs;
        for (int i = 0; i < 40; ++i)
            glyphs.push_back(MakeGlyph());
        // Lines sit 30 pixels apart. The band from 700 to 1100 is left free for the picture, which
        // spans rows 720 to 1079.
        for (int top = 150; top + GlyphHeight < PageHeight - 150; top += 30) {
            if (top > 700 && top < 1100)
                continue;
            int x = 110;
            while (x + GlyphWidth < PageWidth - 110) {
                // One draw in six, on average, becomes an 8-pixel word space instead of a glyph.
                if (Random() % 6 == 0) {
                    x += 8; // word space
                    continue;
                }
                const TGlyph& glyph = glyphs[Random() % glyphs.size()];
                for (int y = 0; y < GlyphHeight; ++y)
                    for (int gx = 0; gx < GlyphWidth; ++gx) {
                        // Coverage becomes a grey level, where 255 coverage gives black. Pixels
                        // with no coverage are skipped and stay white.
                        const std::uint32_t level =
                            255u - glyph[static_cast<std::size_t>(y * GlyphWidth + gx)];
                        if (level != 255)
                            Put(x + gx, top + y, level << 16 | level << 8 | level);
                    }
                x += GlyphWidth;
            }
        }
    }

    void DrawPicture()
    {
        for (int y = 720; y < 1080; ++y) {
            for (int x = 150; x < 1090; ++x) {
                // The gradient weight t runs from 0 at the top left to nearly 1 at the bottom
                // right, with x carrying 0.8 of it. Colour goes from (25, 75, 205) to about (229,
                // 154, 25).
                const double t = (x - 150) / 940.0 * 0.8 + (y - 720) / 360.0 * 0.2;
                std::uint32_t red = static_cast<std::uint32_t>(25 + 205 * t);
                std::uint32_t green = static_cast<std::uint32_t>(75 + 80 * t);
                std::uint32_t blue = static_cast<std::uint32_t>(205 - 180 * t);
                const double dx = x - 620, dy = y - 900;
                // A flat red disc of radius 150 centred at (620, 900).
                if (dx * dx + dy * dy < 150.0 * 150.0) {
                    red = 205;
                    green = 28;
                    blue = 28;
                }
                Put(x, y, red << 16 | green << 8 | blue);
            }
        }
    }

    std::vector<std::uint32_t> FPixels;
    std::uint32_t FSeed = 12345;
};

// Built on the first call and shared by every benchmark below.
const TPage& Page()
{
    static const TPage page;
    return page;
}

// Throughput counts 3 bytes per pixel whatever the format, and file_bytes is the size from the
// last iteration.
void Report(benchmark::State& state, std::size_t fileSize)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * PageWidth * PageHeight *
                            3);
    state.counters["file_bytes"] = static_cast<double>(fileSize);
}

void BM_PNGPage(benchmark::State& state)
{
    std::size_t size = 0;
    for (auto _ : state) {
        TPNGWriter writer(Page().View());
        writer.SetResolution(150);
        std::string file;
        writer.WriteTo(file);
        size = file.size();
        benchmark::DoNotOptimize(file.data());
    }
    Report(state, size);
}
BENCHMARK(BM_PNGPage)->Unit(benchmark::kMillisecond);

void BM_GIFPage(benchmark::State& state)
{
    std::size_t size = 0;
    for (auto _ : state) {
        TPDFGIFWriter writer;
        writer.Prepare(Page().View());
        std::string file;
        writer.WriteTo(file);
        size = file.size();
        benchmark::DoNotOptimize(file.data());
    }
    Report(state, size);
}
BENCHMARK(BM_GIFPage)->Unit(benchmark::kMillisecond);

// No file is written here, so the reported size is 0.
void BM_QuantizePage(benchmark::State& state)
{
    for (auto _ : state) {
        TColorQuantizer quantizer;
        const TIndexedBitmap image = quantizer.Quantize(Page().View());
        benchmark::DoNotOptimize(image.Pixels.data());
    }
    Report(state, 0);
}
BENCHMARK(BM_QuantizePage)->Unit(benchmark::kMillisecond);

// Covers the writers that take the view in their constructor and need no further setup.
template <typename TWriter> void BM_WriterPage(benchmark::State& state)
{
    std::size_t size = 0;
    for (auto _ : state) {
        std::string file;
        TWriter(Page().View()).WriteTo(file);
        size = file.size();
        benchmark::DoNotOptimize(file.data());
    }
    Report(state, size);
}
BENCHMARK(BM_WriterPage<TBMPWriter>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriterPage<TPDFJPEGImage>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriterPage<TTIFFWriter>)->Unit(benchmark::kMillisecond);

} // namespace
