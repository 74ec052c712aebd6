// The Type 1 / CFF glyph drawer: looks glyphs up by key, builds each outline once and replays
// the cached shape.
#include "type1/Type1Decoder.h"

#include "type1/Type1Internal.h"

#include <charconv>

namespace vintrel {

using namespace type1;

namespace {

// The number of a "CID:n" or "GID:n" key; false when the rest is not a plain decimal number.
bool KeyNumber(std::string_view key, std::string_view prefix, std::uint32_t& number)
{
    if (key.size() <= prefix.size() || key.substr(0, prefix.size()) != prefix)
        return false;
    const char* first = key.data() + prefix.size();
    const char* last = key.data() + key.size();
    const auto result = std::from_chars(first, last, number);
    return result.ec == std::errc() && result.ptr == last;
}

} // namespace

namespace type1 {

int TFontProgram::FindName(std::string_view name) const
{
    if (name.empty())
        return -1;
    const auto it = NameIndex.find(name);
    return it == NameIndex.end() ? -1 : it->second;
}

int TFontProgram::FindGlyph(std::string_view key) const
{
    const int byName = FindName(key);
    if (byName >= 0)
        return byName;
    std::uint32_t number = 0;
    if (CIDKeyed) {
        if (KeyNumber(key, "CID:", number) || KeyNumber(key, "GID:", number))
            return number < CIDToGlyph.size() ? CIDToGlyph[number] : -1;
        return -1;
    }
    // A GID key is a glyph index; a bare CFF program under a CIDFont takes CIDs as glyph
    // indexes too (ISO 32000-1 9.7.4.2).
    if (CharstringType == 2 && (KeyNumber(key, "GID:", number) || KeyNumber(key, "CID:", number)))
        return number < CharStrings.size() ? static_cast<int>(number) : -1;
    return -1;
}

} // namespace type1

struct TGlyphEntry
{
    TPDFGenericShape Shape;
    double Width = 0;
    bool Complete = false;
};

class TPDFType1DecoderImpl
{
public:
    TFontProgram Font;
    std::unordered_map<std::string, TGlyphEntry, TStringHash, std::equal_to<>> Cache;

    // The cached glyph of a key, built on first use; null when the program has no such glyph.
    TGlyphEntry* Glyph(std::string_view key)
    {
        const auto it = Cache.find(key);
        if (it != Cache.end())
            return &it->second;
        const int glyph = Font.FindGlyph(key);
        if (glyph < 0)
            return nullptr;
        TGlyphEntry& entry = Cache[std::string(key)];
        const double scale = Font.ScaleOf(glyph);
        TOutlineBuilder builder(entry.Shape, scale);
        bool ok;
        double width = 0;
        if (Font.CharstringType == 2) {
            ok = RunType2Glyph(Font, glyph, builder, width);
        } else {
            ok = RunType1Glyph(Font, glyph, builder);
            width = builder.Width();
        }
        if (ok) {
            builder.ClosePath();
            entry.Complete = builder.SawEndChar();
            entry.Width = width * scale;
        } else {
            // A glyph over a limit, or calling a missing subroutine, draws nothing.
            entry.Shape.Clear();
        }
        return &entry;
    }
};

TPDFType1Decoder::TPDFType1Decoder() : FImpl(std::make_unique<TPDFType1DecoderImpl>()) {}

TPDFType1Decoder::~TPDFType1Decoder() = default;

bool TPDFType1Decoder::LoadType1(std::span<const std::uint8_t> data, std::int64_t length1,
                                 std::int64_t length2, std::int64_t length3)
{
    FImpl = std::make_unique<TPDFType1DecoderImpl>();
    bool consistent = false;
    LoadType1Program(FImpl->Font, data, length1, length2, length3, consistent);
    return consistent;
}

bool TPDFType1Decoder::LoadCFF(std::span<const std::uint8_t> data)
{
    FImpl = std::make_unique<TPDFType1DecoderImpl>();
    return LoadCFFProgram(FImpl->Font, data);
}

const std::array<std::string, 256>& TPDFType1Decoder::BuiltInEncoding() const noexcept
{
    return FImpl->Font.Encoding;
}

bool TPDFType1Decoder::IsCIDKeyed() const noexcept
{
    return FImpl->Font.CIDKeyed;
}

bool TPDFType1Decoder::HasGlyph(std::string_view key) const
{
    return FImpl->Font.FindGlyph(key) >= 0;
}

double TPDFType1Decoder::GlyphWidth(std::string_view key)
{
    const TGlyphEntry* entry = FImpl->Glyph(key);
    return entry ? entry->Width : 0.0;
}

bool TPDFType1Decoder::DrawGlyph(TPDFGenericCanvas& canvas, const TPDFMatrix& matrix,
                                 std::string_view key, double rise, double penOffset)
{
    const TGlyphEntry* entry = FImpl->Glyph(key);
    if (!entry)
        return false;
    // The shape already carries GlyphScale; the pen offset and rise are text-space
    // distances and are not scaled with it.
    const TPDFMatrix placed = MatrixMultiply(SetMatrix(1, 0, 0, 1, penOffset, rise), matrix);
    ReplayShape(canvas, entry->Shape, placed);
    return entry->Complete;
}

double TPDFType1Decoder::GlyphScale() const
{
    return FImpl->Font.Scale;
}

const TPDFGenericShape* TPDFType1Decoder::GlyphShape(std::string_view key)
{
    const TGlyphEntry* entry = FImpl->Glyph(key);
    return entry ? &entry->Shape : nullptr;
}

int TPDFType1Decoder::GlyphCount() const noexcept
{
    return static_cast<int>(FImpl->Font.CharStrings.size());
}

std::string_view TPDFType1Decoder::GlyphName(int index) const noexcept
{
    const auto& names = FImpl->Font.GlyphNames;
    return index >= 0 && static_cast<std::size_t>(index) < names.size()
               ? std::string_view(names[static_cast<std::size_t>(index)])
               : std::string_view();
}

const std::array<double, 4>& TPDFType1Decoder::FontBBox() const noexcept
{
    return FImpl->Font.FontBBox;
}

} // namespace vintrel
