// A TrueType program: loaded plainly and as collection face 0, then every glyph (up to a cap)
// drawn by index, by name and as a symbolic code, every cmap subtable asked for a few codes.
#include "truetype/TrueTypeParser.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace vintrel;

namespace {

// Drawing calls are counted so the replay is not optimised away; nothing is kept.
class TNullCanvas : public TPDFGenericCanvas
{
public:
    std::size_t Calls = 0;
    void NewPath() override { ++Calls; }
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

// Enough glyphs to reach composites and the tables' far ends, few enough to keep each input
// fast.
constexpr int MaxGlyphs = 40;

void Exercise(TPDFTrueTypeRasterizer2& drawer)
{
    TNullCanvas canvas;
    const TPDFMatrix matrix = SetMatrix(0.012, 0, 0, -0.012, 5, 40);
    TPDFTrueTypeParser& parser = drawer.Parser();
    const int count = std::min(parser.GlyphCount(), MaxGlyphs);
    int large = 0;
    for (int g = 0; g < count; ++g) {
        const std::string key = "GID:" + std::to_string(g);
        drawer.DrawGlyph(canvas, matrix, key, 1.5, 250);
        const std::string_view name = parser.PostName(g);
        if (!name.empty())
            drawer.DrawGlyph(canvas, matrix, name, 0, 0);
        // Garbage glyphs of tens of thousands of points are slow under the sanitizers: stop
        // after a few of them.
        const TPDFGenericShape* shape = drawer.GlyphShape(key);
        if (shape && shape->Count() > 4096 && ++large > 2)
            break;
    }
    drawer.Symbolic = true;
    for (int code : {0, 32, 65, 255})
        drawer.DrawGlyph(canvas, matrix, "CID:" + std::to_string(code), 0, 0);
    for (int s = 0; s < parser.CMapCount(); ++s) {
        for (std::uint32_t code : {0u, 0x41u, 0xFFu, 0x4E00u, 0xF041u, 0xFFFFu, 0x1F600u})
            parser.CMapGlyph(s, code);
        bool found = false;
        parser.CMapGlyphByLowByte(s, 0x41, found);
        parser.CMapEntryCount(s);
    }
    parser.UnicodeGlyph(0x20AC);
    for (int g : {-1, 0, 1, count, 65535})
        parser.AdvanceWidth(g);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TPDFTrueTypeRasterizer2 drawer;
    drawer.UnicodeOfName = [](std::string_view name) -> std::int32_t {
        return name.size() == 1 ? static_cast<unsigned char>(name[0]) : -1;
    };
    drawer.MacRomanCodeOfName = [](std::string_view name) {
        return name.size() == 1 ? static_cast<unsigned char>(name[0]) : 0;
    };
    if (drawer.Load({data, size}))
        Exercise(drawer);
    TPDFTrueTypeParser face;
    face.LoadFace(std::vector<std::uint8_t>(data, data + size), 0);
    TPDFGenericShape shape;
    face.BuildGlyphShape(0, shape);
    return 0;
}
