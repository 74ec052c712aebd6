// Throughput of the raster surface: many filled and stroked paths, clip save/restore and glyph
// replay, on a letter page at 150 dpi.
#include <vintrel/render/GenericShape.h>
#include <vintrel/render/PDFBitmap.h>
#include <vintrel/render/Picasso.h>

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

using namespace vintrel;

// A letter page at 150 dpi: 8.5 * 150 = 1275 and 11 * 150 = 1650.
constexpr int PageWidth = 1275;
constexpr int PageHeight = 1650;

struct TPathSeed
{
    double X, Y, Size;
    TColor Color;
};

std::vector<TPathSeed> Seeds(std::size_t count)
{
    // The fixed seed 7 makes every run, and every benchmark, draw the same shapes.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> x(0, PageWidth);
    std::uniform_real_distribution<double> y(0, PageHeight);
    std::uniform_real_distribution<double> size(2, 60);
    std::vector<TPathSeed> seeds(count);
    for (TPathSeed& s : seeds) {
        // The first colour component is the low byte of a random draw; the other two stay fixed at
        // 80 and 160.
        s = {x(rng), y(rng), size(rng), PackColor(static_cast<std::uint8_t>(rng()), 80, 160)};
    }
    return seeds;
}

// A rounded, slightly irregular blob: two lines and two curves, like glyph and table shapes.
void AddBlob(TPDFGenericCanvas& canvas, const TPathSeed& s)
{
    // The outline runs as a line, a cubic, a line, and then a quadratic back to the start; its
    // points reach from -0.4 to 1.3 times Size from (X, Y).
    canvas.MoveTo(s.X, s.Y);
    canvas.LineTo(s.X + s.Size, s.Y + 0.1 * s.Size);
    canvas.CurveTo(s.X + 1.3 * s.Size, s.Y + 0.5 * s.Size, s.X + s.Size, s.Y + s.Size,
                   s.X + 0.5 * s.Size, s.Y + 1.1 * s.Size);
    canvas.LineTo(s.X - 0.1 * s.Size, s.Y + 0.8 * s.Size);
    canvas.QuadTo(s.X - 0.4 * s.Size, s.Y + 0.3 * s.Size, s.X, s.Y);
    canvas.ClosePath();
}

TGDIPlusSettings Settings(bool antiAlias)
{
    TGDIPlusSettings settings;
    settings.AntiAlias = antiAlias;
    return settings;
}

void BM_FillPaths(benchmark::State& state)
{
    const auto seeds = Seeds(1000);
    TPDFBitmap page(PageWidth, PageHeight);
    // range(0) chooses antialiasing; Arg(1) registers the antialiased run first.
    TPDFPicasso canvas(page, Settings(state.range(0) != 0));
    for (auto _ : state) {
        for (const TPathSeed& s : seeds) {
            // The colour and fill rule are set for each path, so the cost of setting state is
            // timed along with the fill.
            canvas.SetFillColor(s.Color);
            canvas.SetFillRule(FillRuleNonZero);
            canvas.NewPath();
            AddBlob(canvas, s);
            canvas.FillPath();
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(seeds.size()));
}
BENCHMARK(BM_FillPaths)->Arg(1)->Arg(0)->ArgName("antialias");

void BM_StrokePaths(benchmark::State& state)
{
    const auto seeds = Seeds(1000);
    TPDFBitmap page(PageWidth, PageHeight);
    TPDFPicasso canvas(page, Settings(true));
    // The dash pattern is 3 on and 2 off with phase 0; the undashed run passes an empty array to
    // every path instead.
    const std::vector<double> dash{3, 2};
    for (auto _ : state) {
        for (const TPathSeed& s : seeds) {
            canvas.SetStrokeColor(s.Color);
            canvas.SetLineWidth(1.5);
            canvas.SetLineJoin(1);
            canvas.SetMiterLimit(10);
            if (state.range(0) != 0) {
                canvas.SetDash(dash, 0);
            } else {
                canvas.SetDash({}, 0);
            }
            canvas.NewPath();
            AddBlob(canvas, s);
            canvas.StrokePath();
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(seeds.size()));
}
BENCHMARK(BM_StrokePaths)->Arg(0)->Arg(1)->ArgName("dashed");

// Paths that reach far off the page take the guarded route (cut to a box around the page).
void BM_FillFarPaths(benchmark::State& state)
{
    auto seeds = Seeds(1000);
    for (TPathSeed& s : seeds) {
        // Multiplying by 2000 turns sizes of 2 to 60 into 4,000 to 120,000 pixels, far larger than
        // the 1275 x 1650 page.
        s.Size *= 2000;
    }
    TPDFBitmap page(PageWidth, PageHeight);
    TPDFPicasso canvas(page, Settings(true));
    for (auto _ : state) {
        for (const TPathSeed& s : seeds) {
            canvas.SetFillColor(s.Color);
            canvas.NewPath();
            AddBlob(canvas, s);
            canvas.FillPath();
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(seeds.size()));
}
BENCHMARK(BM_FillFarPaths);

// q, W n on a small rectangle, a fill, Q: the usual pattern of clipped table cells.
void BM_ClippedCells(benchmark::State& state)
{
    const auto seeds = Seeds(1000);
    TPDFBitmap page(PageWidth, PageHeight);
    TPDFPicasso canvas(page, Settings(true));
    for (auto _ : state) {
        for (const TPathSeed& s : seeds) {
            // The handle from SaveClip is given back to RestoreClip at the end of each cell, so
            // clips do not pile up across cells.
            const TPDFClipHandle saved = canvas.SaveClip();
            // A pending clip followed by EndPath makes the rectangle the clip without painting it,
            // as W n does.
            canvas.SetClipPending(FillRuleNonZero);
            canvas.NewPath();
            canvas.MoveTo(s.X, s.Y);
            canvas.LineTo(s.X + s.Size, s.Y);
            canvas.LineTo(s.X + s.Size, s.Y + s.Size);
            canvas.LineTo(s.X, s.Y + s.Size);
            canvas.ClosePath();
            // EndPath ends the clip path; a new path starts for the fill.
            canvas.EndPath();
            canvas.SetFillColor(s.Color);
            canvas.NewPath();
            AddBlob(canvas, s);
            canvas.FillPath();
            canvas.RestoreClip(saved);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(seeds.size()));
}
BENCHMARK(BM_ClippedCells);

// A cached glyph outline replayed through a text matrix, as text showing does.
void BM_ReplayGlyphs(benchmark::State& state)
{
    // The outline spans x 100 to 800 and y 0 to 700; the 0.02 scale below makes each glyph about
    // 14 x 14 pixels, with y flipped.
    TPDFGenericShape glyph;
    glyph.AddMoveTo(100, 0);
    glyph.AddLineTo(400, 700);
    glyph.AddLineTo(500, 700);
    glyph.AddLineTo(800, 0);
    glyph.AddLineTo(700, 0);
    glyph.AddCurveTo(650, 150, 600, 200, 450, 200);
    glyph.AddLineTo(350, 200);
    glyph.AddCurveTo(250, 200, 220, 150, 200, 0);
    glyph.AddClosePath();
    TPDFBitmap page(PageWidth, PageHeight);
    TPDFPicasso canvas(page, Settings(true));
    // Each iteration replays the glyph at 2,000 seeded positions.
    const auto seeds = Seeds(2000);
    for (auto _ : state) {
        for (const TPathSeed& s : seeds) {
            canvas.NewPath();
            ReplayShape(canvas, glyph, SetMatrix(0.02, 0, 0, -0.02, s.X, s.Y));
            canvas.FillPath();
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(seeds.size()));
}
BENCHMARK(BM_ReplayGlyphs);

} // namespace
