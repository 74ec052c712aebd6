// Private parts of the Type 1 / CFF drawer: the loaded program, the outline builder and the
// two charstring interpreters.
#pragma once

#include <vintrel/render/GenericShape.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vintrel::type1 {

inline constexpr std::size_t StandardStringCount = 391;

// Charstring limits. Both formats allow ten levels of subroutine calls; the operand stacks
// hold 24 (Type 1) and 48 (Type 2) entries. The operation budget bounds the work of one
// glyph (calls may fan out); real glyphs stay far below it.
inline constexpr int MaxSubrDepth = 10;
inline constexpr int Type1StackSize = 24;
inline constexpr int Type2StackSize = 48;
inline constexpr int GlyphOperationBudget = 200000;

// An operand as an integer; values that are not finite or beyond +-2^30 give `fallback`
// (charstring arithmetic can reach infinities and NaN).
inline int OperandToInt(double value, int fallback = -1) noexcept
{
    return value >= -1073741824.0 && value <= 1073741824.0 ? static_cast<int>(value) : fallback;
}

std::string_view StandardString(std::size_t sid) noexcept;
std::uint16_t StandardEncodingSID(int code) noexcept;
std::uint16_t ExpertEncodingSID(int code) noexcept;
// The StandardEncoding name of a code, empty when the code has none.
std::string_view StandardEncodingName(int code) noexcept;
// Predefined charsets as SIDs by glyph index (glyph 0 is .notdef).
std::span<const std::uint16_t> ExpertCharset() noexcept;
std::span<const std::uint16_t> ExpertSubsetCharset() noexcept;

struct TSpan
{
    std::uint32_t Offset = 0;
    std::uint32_t Length = 0;
};

struct TStringHash
{
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept
    {
        return std::hash<std::string_view>{}(text);
    }
};

using TNameIndex = std::unordered_map<std::string, int, TStringHash, std::equal_to<>>;

// Widths of Type 2 charstrings of one Private DICT.
struct TPrivateWidths
{
    double DefaultWidthX = 0;
    double NominalWidthX = 0;
};

// One loaded program. Charstrings and subroutines are slices of Data (Type 1 ones already
// decrypted).
struct TFontProgram
{
    int CharstringType = 0; // 0 nothing loaded, 1 Type 1, 2 Type 2
    std::vector<std::uint8_t> Data;
    std::vector<TSpan> CharStrings;
    std::vector<std::string> GlyphNames;
    TNameIndex NameIndex;
    std::vector<TSpan> Subrs;
    std::vector<TSpan> GlobalSubrs;
    TPrivateWidths Widths;
    bool CIDKeyed = false;
    std::vector<std::int32_t> CIDToGlyph; // -1 where no glyph has the CID
    std::vector<std::uint8_t> FDSelect;
    std::vector<std::vector<TSpan>> FDSubrs;
    std::vector<TPrivateWidths> FDWidths;
    double Scale = 1.0;
    // CID-keyed programs: the scale of each Font DICT whose own FontMatrix replaces or
    // multiplies the Top DICT's (empty when no Font DICT has one).
    std::vector<double> FDScale;
    std::array<std::string, 256> Encoding;
    std::array<double, 4> FontBBox{};

    std::span<const std::uint8_t> Bytes(TSpan span) const noexcept
    {
        return std::span<const std::uint8_t>(Data).subspan(span.Offset, span.Length);
    }
    // 1/1000-em units per charstring unit for a glyph: its Font DICT's scale where it has one.
    double ScaleOf(int glyph) const noexcept
    {
        if (!FDScale.empty() && glyph >= 0 && static_cast<std::size_t>(glyph) < FDSelect.size()) {
            const std::size_t fd = FDSelect[static_cast<std::size_t>(glyph)];
            if (fd < FDScale.size())
                return FDScale[fd];
        }
        return Scale;
    }
    // Glyph index of a key per the lookup rules, -1 when the program has none.
    int FindGlyph(std::string_view key) const;
    // Glyph index of a glyph name only (seac parts), -1 when none.
    int FindName(std::string_view name) const;
};

// Walks the drawing actions of a charstring into a shape in 1/1000 em (the scale applied).
class TOutlineBuilder
{
public:
    TOutlineBuilder(TPDFGenericShape& shape, double scale) : FShape(shape), FScale(scale) {}

    void SideBearing(double sbx, double sby, double wx);
    void MoveBy(double dx, double dy);
    void LineBy(double dx, double dy);
    void CurveBy(double d1, double d2, double d3, double d4, double d5, double d6);
    void ClosePath();
    void SetCurrentPoint(double x, double y);
    // Type 1 flex: a reference delta, then six deltas for two curves (14 numbers).
    void Flex(const double* points);
    // Two curves from twelve deltas.
    void CurvePair(const double* deltas);
    void Seac(double asb, double adx, double ady);
    void EndChar();

    bool InAccent() const noexcept { return FAccent; }
    bool SawEndChar() const noexcept { return FEndChar; }
    bool HasWidth() const noexcept { return FWidthSet; }
    double Width() const noexcept { return FWidth; }

private:
    void StartFigure();
    void Point(double& x, double& y) const;

    TPDFGenericShape& FShape;
    double FScale;
    double FX = 0, FY = 0;
    double FSbx = 0, FSby = 0;
    double FOriginX = 0, FOriginY = 0;
    double FWidth = 0;
    bool FWidthSet = false;
    bool FOpen = false;
    bool FAccent = false;
    bool FEndChar = false;
};

// Interprets the glyph's charstring through the builder. Returns false when a limit was
// exceeded or a subroutine was missing (the caller then empties the shape). The Type 1
// advance is the builder's Width(); the Type 2 one comes back in `width`, in the program's
// units before the scale (0 when the charstring gives none).
bool RunType1Glyph(const TFontProgram& font, int glyph, TOutlineBuilder& builder);
bool RunType2Glyph(const TFontProgram& font, int glyph, TOutlineBuilder& builder, double& width);

// Loaders: fill the program, return whether one was read.
bool LoadType1Program(TFontProgram& font, std::span<const std::uint8_t> data, std::int64_t length1,
                      std::int64_t length2, std::int64_t length3, bool& consistent);
bool LoadCFFProgram(TFontProgram& font, std::span<const std::uint8_t> data);

} // namespace vintrel::type1
