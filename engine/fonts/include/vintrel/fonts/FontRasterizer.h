// The base of every glyph drawer: embedded TrueType, Type 1 and CFF programs, installed
// substitutes and Type 3 procedures. Outlines are in glyph units, 1000 per em.
#pragma once

#include <vintrel/render/GenericCanvas.h>
#include <vintrel/render/GenericShape.h>
#include <vintrel/render/PDFMatrix.h>

#include <charconv>
#include <string_view>

namespace vintrel {

class TPDFFontRasterizer
{
public:
    virtual ~TPDFFontRasterizer() = default;

    // Appends the glyph for `key` to the canvas's current path, placed by
    // [1 0 0 1 penOffset rise] x `matrix` (glyph units to device space). Returns whether the
    // font had an outline source for the key (an empty glyph such as a space still counts).
    virtual bool DrawGlyph(TPDFGenericCanvas& canvas, const TPDFMatrix& matrix,
                           std::string_view key, double rise, double penOffset) = 0;

    // The divisor the text shower applies to widths before advancing (1.0 for most drawers).
    virtual double GlyphScale() const { return 1.0; }

    // The cached outline of the glyph in glyph units (GlyphScale already applied), for callers
    // that rasterise glyphs themselves; null when the drawer keeps no shapes (Type 3, or a
    // key with no outline source). The shape lives as long as the drawer.
    virtual const TPDFGenericShape* GlyphShape(std::string_view /*key*/) { return nullptr; }

    // As GlyphShape, but only a shape that stays alive and unchanged for the drawer's whole
    // life (callers may key caches on its address); null otherwise.
    virtual const TPDFGenericShape* KeptGlyphShape(std::string_view /*key*/) { return nullptr; }

protected:
    TPDFFontRasterizer() = default;
    TPDFFontRasterizer(const TPDFFontRasterizer&) = default;
    TPDFFontRasterizer& operator=(const TPDFFontRasterizer&) = default;
};

// The number of a "CID:n" or "GID:n" key (from the fifth character on); 0 when there is none.
inline int GlyphKeyNumber(std::string_view key) noexcept
{
    if (key.size() <= 4)
        return 0;
    int value = 0;
    const char* first = key.data() + 4;
    const char* last = key.data() + key.size();
    auto result = std::from_chars(first, last, value);
    if (result.ec != std::errc() || value < 0)
        return 0;
    return value;
}

} // namespace vintrel
