// sfnt programs (TrueType and OpenType): tables located once at load, glyph records, cmap
// entries and 'post' names read from the bytes on first use, and the drawer of their glyphs.
// No hinting: instructions are skipped and outlines are drawn as designed.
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

// One cmap subtable as the directory of the 'cmap' table lists it.
struct TPDFTTEncodingRecord
{
    int PlatformID = 0;
    int EncodingID = 0;
    int Format = -1;
    int Language = 0;
    std::uint32_t Offset = 0;
};

// One glyph's 'glyf' record, decoded on request.
struct TPDFTTGlyphComponent
{
    int Flags = 0;
    int GlyphIndex = 0;
    int Arg1 = 0, Arg2 = 0;
    double XScale = 1.0, Scale01 = 0.0, Scale10 = 0.0, YScale = 1.0;
};

struct TPDFTTGlyph
{
    int NumberOfContours = 0; // 0 for an empty glyph and for a composite one
    int XMin = 0, YMin = 0, XMax = 0, YMax = 0;
    std::vector<std::uint16_t> EndPoints;
    std::vector<std::int32_t> X, Y; // accumulated font units
    std::vector<std::uint8_t> Flags;
    std::vector<TPDFTTGlyphComponent> Components;
};

// The name at position 0..257 of the Macintosh standard glyph order ('post' formats 1 and 2),
// "" outside it.
std::string_view MacStandardGlyphName(int index) noexcept;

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
    // The same, taking the bytes over without a copy.
    bool LoadOwned(std::vector<std::uint8_t>&& data, std::size_t offsetBase = 0);
    // A face of a TrueType collection ('ttcf', whole file) or, for a plain program, the program
    // itself when `faceIndex` is 0. Table offsets of a collection count from the file start.
    bool LoadFace(std::vector<std::uint8_t>&& data, int faceIndex);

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
    const TPDFTTEncodingRecord& CMapRecord(int subtable) const noexcept;
    // Number of codes a subtable maps (formats 0, 4, 6 and 12; 0 for others).
    int CMapEntryCount(int subtable) const noexcept;
    // Symbolic lookup: among the codes of a subtable whose low byte is `lowByte`, the glyph of
    // the last one in subtable order; found is false when no code has that low byte.
    int CMapGlyphByLowByte(int subtable, int lowByte, bool& found) const noexcept;
    // The glyph of a Unicode value through the Unicode subtables ((3,10), (0,4), (0,6), (3,1),
    // then (0,x)); 0 when none maps it.
    int UnicodeGlyph(std::uint32_t unicode) const noexcept;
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
    // The glyph's record as stored (an empty record for an index outside the font).
    TPDFTTGlyph ReadGlyph(int glyph) const;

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

    // Name services of the glyph choice: the Unicode value of a glyph name (-1 when unknown)
    // and the Mac Roman code of a name of the Latin character set (0 for a name outside that
    // set, -1 for a name of the set without a Mac Roman code). They default to the glyph list
    // and the Latin character set table; null passes over the step that needs them.
    std::int32_t (*UnicodeOfName)(std::string_view name) = nullptr;
    int (*MacRomanCodeOfName)(std::string_view name) = nullptr;

    bool DrawGlyph(TPDFGenericCanvas& canvas, const TPDFMatrix& matrix, std::string_view key,
                   double rise, double penOffset) override;
    // Shapes are kept for the drawer's life; only past a cache budget that real fonts never
    // reach is a glyph built into a scratch shape, valid until the next call.
    const TPDFGenericShape* GlyphShape(std::string_view key) override;
    const TPDFGenericShape* KeptGlyphShape(std::string_view key) override;
    // The glyph index chosen for a key (the rules of the glyph choice), for callers and tests.
    int GlyphIndexForKey(std::string_view key) const;

private:
    TPDFTrueTypeParser FParser;
    struct TCache;
    std::unique_ptr<TCache> FCache;
};

} // namespace vintrel
