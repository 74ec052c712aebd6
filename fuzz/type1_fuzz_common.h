// Shared by the font fuzz targets: a canvas that ignores every call, and a walk that draws
// each glyph of a Type 1 / CFF drawer.
#pragma once

#include "type1/Type1Decoder.h"

#include <vintrel/render/GenericCanvas.h>

#include <algorithm>
#include <string>

namespace vintrel::fuzz {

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

// Enough glyphs to reach every part of a small program while keeping one input fast.
inline constexpr int MaxFuzzGlyphs = 512;

inline void DrawEveryGlyph(TPDFType1Decoder& decoder)
{
    TNullCanvas canvas;
    const TPDFMatrix matrix{0.012, 0, 0, 0.012, 3, 4};
    const int count = std::min(decoder.GlyphCount(), MaxFuzzGlyphs);
    for (int g = 0; g < count; ++g) {
        decoder.DrawGlyph(canvas, matrix, decoder.GlyphName(g), 1, 2);
        decoder.GlyphWidth(decoder.GlyphName(g));
        decoder.DrawGlyph(canvas, matrix, "GID:" + std::to_string(g), 0, 0);
    }
    for (int code = 0; code < 256; ++code)
        decoder.GlyphShape(decoder.BuiltInEncoding()[static_cast<std::size_t>(code)]);
}

} // namespace vintrel::fuzz
