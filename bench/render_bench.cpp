// Interpreter throughput and whole-page rendering.
#include "vintrel/facade/Vintrel.h"
#include "vintrel/reader/PDFObject.h"
#include "vintrel/render/PDFBitmap.h"
#include "vintrel/render/Picasso.h"
#include "vintrel/render/Renderer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace {

using namespace vintrel;

// Every drawing call is empty, so timing with this canvas leaves out rasterisation and keeps
// content parsing and operator dispatch.
class TNullCanvas final : public TPDFGenericCanvas
{
public:
    void NewPath() override {}
    void MoveTo(double, double) override {}
    void LineTo(double, double) override {}
    void CurveTo(double, double, double, double, double, double) override {}
    void QuadTo(double, double, double, double) override {}
    void ClosePath() override {}
    void StrokePath() override {}
    void FillPath() override {}
    void FillStrokePath() override {}
    void DrawGraphic(const TPDFBitmap&, double, double, double, double, double, double) override {}
};

// A drawing-like page: many short stroked and filled paths with state changes.
std::string DrawingContent(int shapes)
{
    std::string content;
    for (int i = 0; i < shapes; ++i) {
        // The moduli keep shapes inside a 612 x 792 page; for example, i = 20 gives x = 180 and y
        // = 260.
        const int x = (i * 37) % 560;
        const int y = (i * 91) % 780;
        // Each shape sits inside q ... Q: it sets fill colour 0.d 0.2 0.4, fills a 20 x 12
        // rectangle, sets line width 0.5 and strokes one curve, then restores the state.
        content += "q 0." + std::to_string(i % 10) + " 0.2 0.4 rg " + std::to_string(x) + " " +
                   std::to_string(y) + " 20 12 re f 0.5 w " + std::to_string(x) + " " +
                   std::to_string(y) + " m " + std::to_string(x + 15) + " " +
                   std::to_string(y + 30) + " " + std::to_string(x + 40) + " " +
                   std::to_string(y + 5) + " " + std::to_string(x + 50) + " " +
                   std::to_string(y + 20) + " c S Q\n";
    }
    return content;
}

void RunContent(benchmark::State& state, TPDFGenericCanvas& canvas, const std::string& content)
{
    TPDFStructure store;
    TPDFDictionary* page = store.ParseObject("<< /Type /Page /Resources << >> >>")->AsDictionary();
    // The content stream is attached once, outside the timed loop; each iteration makes a new
    // renderer over the same page.
    page->SetValue("Contents", store.NewStream(content, false));
    for (auto _ : state) {
        TPDFRenderer renderer;
        renderer.PageDictionary = page;
        // The matrix (1, 0, 0, -1, 0, 792) flips y, so the page's bottom-left origin maps to the
        // top-left of a 612 x 792 target.
        renderer.RenderPageOn(canvas, SetMatrix(1, 0, 0, -1, 0, 792), 612, 792);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(content.size()));
}

void BM_InterpreterNullCanvas(benchmark::State& state)
{
    TNullCanvas canvas;
    RunContent(state, canvas, DrawingContent(5000));
}
BENCHMARK(BM_InterpreterNullCanvas)->Unit(benchmark::kMillisecond);

void BM_InterpreterCairo150dpi(benchmark::State& state)
{
    // 1275 x 1650 pixels is a 612 x 792 point page at 150 dpi (612 / 72 * 150 = 1275).
    TPDFBitmap bitmap(1275, 1650);
    TPDFPicasso surface(bitmap, TGDIPlusSettings());
    RunContent(state, surface, DrawingContent(5000));
}
BENCHMARK(BM_InterpreterCairo150dpi)->Unit(benchmark::kMillisecond);

void BM_SamplePagePNG150dpi(benchmark::State& state)
{
    std::ifstream in(PAGELIGHT_SAMPLE_PDF, std::ios::binary | std::ios::ate);
    std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    TVintrel facade;
    // OpenFromMemory returns 1 on success; anything else skips the benchmark.
    if (facade.OpenFromMemory(bytes) != 1) {
        state.SkipWithError("sample does not open");
        return;
    }
    std::string image;
    for (auto _ : state) {
        // WritePageImage appends to the string, so it is cleared on each iteration to keep the
        // output from growing.
        image.clear();
        facade.WritePageImage(150, 1, image, vintrel::TOutputFormat::PNG);
    }
}
BENCHMARK(BM_SamplePagePNG150dpi)->Unit(benchmark::kMillisecond);

} // namespace
