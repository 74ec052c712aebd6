// sfnt programs (TrueType and OpenType): tables read once into plain records, and the drawer of
// their glyphs. No hinting: instructions are skipped and outlines are drawn as designed.
#pragma once

#include <vintrel/fonts/FontRasterizer.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vintrel {

struct TPDFTTHead
{
    int UnitsPerEm = 2048;
    int XMin = 0, YMin = 0, XMax = 0, YMax = 0;
    int MacStyle = 0;
    int IndexToLocFormat = 0;
};

class TPDFTrueTypeParserImpl;

class TPDFTrueTypeParser
{
public:
    TPDFTrueTypeParser();
    ~TPDFTrueTypeParser();
    TPDFTrueTypeParser(const TPDFTrueTypeParser&) = delete;
    TPDFTrueTypeParser& operator=(const TPDFTrueTypeParser&) = delete;

    // Parses the program. `offsetBase` is subtracted from every table offset (a face taken out
    // of a collection). Never throws for damaged data: what cannot be read stays empty.
    // Returns false when the bytes are no sfnt program at all.
    bool Load(std::span<const std::uint8_t> data, std::size_t offsetBase = 0);

    // Offset of the 'CFF ' table within the data, 0 when absent (OpenType/CFF programs go to
    // the CFF reader), and its length.
    std::size_t CFFOffset() const noexcept;
    std::size_t CFFLength() const noexcept;

    int GlyphCount() const noexcept;
    const TPDFTTHead& Head() const noexcept;
    // The cmap subtable index for (platform, encoding): the last matching record, -1 if none.
    int FindCMap(int platformID, int encodingID) const noexcept;
    int CMapCount() const noexcept;
    // The glyph index a subtable gives a character code; 0 when the code is not mapped.
    int CMapGlyph(int subtable, std::uint32_t code) const noexcept;
    // 'post' names: count and the glyph index of a name (last glyph with it, -1 when none).
    int PostNameCount() const noexcept;
    int GlyphIndexOfName(std::string_view name) const noexcept;
    std::string_view PostName(int glyph) const noexcept;
    // Advance width of a glyph in 1/1000 em: the stored advance below numberOfHMetrics, the
    // last one after it, 750 when there are no metrics.
    int AdvanceWidth(int glyph) const noexcept;
    // hhea ascender and descender in 1/1000 em.
    int Ascender() const noexcept;
    int Descender() const noexcept;

    // Appends the outline of a glyph (composites resolved) in 1/1000 em to `shape`.
    // Returns false when the index is outside the font.
    bool BuildGlyphShape(int glyph, TPDFGenericShape& shape) const;

private:
    std::unique_ptr<TPDFTrueTypeParserImpl> FImpl;
};

// The drawer of a TrueType program (embedded FontFile2, or an installed face's bytes).
class TPDFTrueTypeRasterizer2 : public TPDFFontRasterizer
{
public:
    TPDFTrueTypeRasterizer2();
    ~TPDFTrueTypeRasterizer2() override;

    // Takes a copy of the bytes; false when they are no sfnt program.
    bool Load(std::span<const std::uint8_t> data, std::size_t offsetBase = 0);
    TPDFTrueTypeParser& Parser() noexcept { return FParser; }

    // Symbolic fonts look their codes up in the (3,0) or (1,0) cmap; others by name through
    // (3,1) and the post table, as the glyph-choice rules say.
    bool Symbolic = false;

    bool DrawGlyph(TPDFGenericCanvas& canvas, const TPDFMatrix& matrix, std::string_view key,
                   double rise, double penOffset) override;
    const TPDFGenericShape* GlyphShape(std::string_view key) override;
    // The glyph index chosen for a key (the rules of the glyph choice), for callers and tests.
    int GlyphIndexForKey(std::string_view key) const;

private:
    TPDFTrueTypeParser FParser;
    std::vector<std::uint8_t> FData;
    struct TCache;
    std::unique_ptr<TCache> FCache;
};

} // namespace vintrel
