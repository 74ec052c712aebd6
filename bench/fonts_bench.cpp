// TrueType glyphs: loading a large installed face, building outlines on first use, and the hot
// path of a cached glyph (lookup by key and replay onto a canvas). Faces that are not installed
// skip their benchmarks.
#include "truetype/TrueTypeParser.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace vintrel;

std::vector<std::uint8_t> ReadFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::vector<std::uint8_t>& LatinFace()
{
    static const auto bytes =
        ReadFile("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
    return bytes;
}

const std::vector<std::uint8_t>& CJKFace()
{
    static const auto bytes = ReadFile("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf");
    return bytes;
}

class TCountingCanvas : public TPDFGenericCanvas
{
public:
    std::size_t Calls = 0;
    void NewPath() override {}
    void MoveTo(double, double) override { ++Calls; }
    void LineTo(double, double) override { ++Calls; }
    void CurveTo(double, double, double, double, double, double) override { ++Calls; }
    void QuadTo(double, double, double, double) override { ++Calls; }
    void ClosePath() override { ++Calls; }
    void StrokePath() override {}
    void FillPath() override {}
    void FillStrokePath() override {}
    void DrawGraphic(const TPDFBitmap&, double, double, double, double, double, double) override {}
};

// Loading a 12,728-glyph face: the directory and the fixed tables only.
void BM_LoadCJKFace(benchmark::State& state)
{
    if (CJKFace().empty()) {
        state.SkipWithError("IPA Gothic not installed");
        return;
    }
    for (auto _ : state) {
        TPDFTrueTypeParser parser;
        benchmark::DoNotOptimize(parser.Load(CJKFace()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(CJKFace().size()));
}
BENCHMARK(BM_LoadCJKFace);

// Building the outlines of the printable ASCII glyphs from 'glyf'.
void BM_BuildLatinOutlines(benchmark::State& state)
{
    if (LatinFace().empty()) {
        state.SkipWithError("Liberation Sans not installed");
        return;
    }
    TPDFTrueTypeParser parser;
    parser.Load(LatinFace());
    std::vector<int> glyphs;
    for (std::uint32_t c = 0x21; c < 0x7F; ++c)
        glyphs.push_back(parser.UnicodeGlyph(c));
    TPDFGenericShape shape;
    for (auto _ : state) {
        for (int glyph : glyphs) {
            shape.Clear();
            parser.BuildGlyphShape(glyph, shape);
        }
        benchmark::DoNotOptimize(shape.Count());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * glyphs.size()));
}
BENCHMARK(BM_BuildLatinOutlines);

// The per-glyph hot path of text drawing once a glyph is cached.
void BM_DrawCachedGlyphs(benchmark::State& state)
{
    if (LatinFace().empty()) {
        state.SkipWithError("Liberation Sans not installed");
        return;
    }
    TPDFTrueTypeRasterizer2 drawer;
    drawer.Load(LatinFace());
    std::vector<std::string> keys;
    for (char c = 'a'; c <= 'z'; ++c)
        keys.emplace_back(1, c);
    TCountingCanvas canvas;
    const TPDFMatrix matrix = SetMatrix(0.012, 0, 0, -0.012, 100, 200);
    for (const std::string& key : keys)
        drawer.DrawGlyph(canvas, matrix, key, 0, 0);
    for (auto _ : state) {
        double pen = 0;
        for (const std::string& key : keys) {
            drawer.DrawGlyph(canvas, matrix, key, 0, pen);
            pen += 500;
        }
        benchmark::DoNotOptimize(canvas.Calls);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys.size()));
}
BENCHMARK(BM_DrawCachedGlyphs);

} // namespace
