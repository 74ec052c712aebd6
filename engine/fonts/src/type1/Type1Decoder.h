// The drawer of Type 1 programs (FontFile), CFF programs (FontFile3, bare or in an OpenType
// wrapper) and OpenType/CFF programs (FontFile2 or installed faces).
#pragma once

#include <vintrel/fonts/FontRasterizer.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace vintrel {

class TPDFType1DecoderImpl;

class TPDFType1Decoder : public TPDFFontRasterizer
{
public:
    TPDFType1Decoder();
    ~TPDFType1Decoder() override;

    // A FontFile stream's decoded data with its /Length1, /Length2 and /Length3. Returns
    // whether the lengths agreed with the data (the program is read either way when it can be).
    bool LoadType1(std::span<const std::uint8_t> data, std::int64_t length1,
                   std::int64_t length2, std::int64_t length3);
    // A bare CFF program, or an OpenType program whose 'CFF ' table holds it. Returns whether
    // a font was read.
    bool LoadCFF(std::span<const std::uint8_t> data);

    // The program's own encoding: 256 glyph names ("" where a code has none).
    const std::array<std::string, 256>& BuiltInEncoding() const noexcept;
    // CID-keyed CFF: glyphs are keyed "CID:n" by their CID.
    bool IsCIDKeyed() const noexcept;
    // Glyph names of the program, and whether it has a glyph of a given key.
    bool HasGlyph(std::string_view key) const;
    // Advance width of a glyph in 1/1000 em as its charstring gives it (0 when unknown).
    double GlyphWidth(std::string_view key);

    bool DrawGlyph(TPDFGenericCanvas& canvas, const TPDFMatrix& matrix, std::string_view key,
                   double rise, double penOffset) override;
    double GlyphScale() const override;
    const TPDFGenericShape* GlyphShape(std::string_view key) override;
    // Glyph shapes are kept for the decoder's life.
    const TPDFGenericShape* KeptGlyphShape(std::string_view key) override { return GlyphShape(key); }

    // Glyphs in program order: their count and names (CID keys for a CID-keyed program).
    int GlyphCount() const noexcept;
    std::string_view GlyphName(int index) const noexcept;
    // A Type 1 program's FontBBox (zeros when absent, and for CFF programs).
    const std::array<double, 4>& FontBBox() const noexcept;

private:
    std::unique_ptr<TPDFType1DecoderImpl> FImpl;
};

} // namespace vintrel
