// The drawer of TrueType programs: the glyph chosen for a key, its shape built once and kept,
// replayed onto the canvas's current path. A cached glyph costs one hash lookup and the replay.
#include "tables/EncodingsData.h"
#include "tables/GlyphList.h"
#include "truetype/TrueTypeData.h"

#include <algorithm>
#include <functional>
#include <string>
#include <unordered_map>

namespace vintrel {

namespace {

struct TKeyHash
{
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const noexcept
    {
        return std::hash<std::string_view>{}(key);
    }
};

// The Mac Roman code of a name by the Latin character set table: 0 outside the table, -1 for
// a name of the table that Mac Roman does not encode.
int LatinMacRomanCode(std::string_view name)
{
    // A linear walk: it runs once per key, before the key's shape is cached.
    const TLatinName* end = LatinNames + LatinNameCount;
    const TLatinName* found = std::find_if(
        LatinNames, end, [name](const TLatinName& latin) { return latin.Name == name; });
    if (found == end)
        return 0;
    return found->MacRoman;
}

} // namespace

struct TPDFTrueTypeRasterizer2::TCache
{
    // Keys are looked up as views, so a cached glyph allocates nothing.
    std::unordered_map<std::string, const TPDFGenericShape*, TKeyHash, std::equal_to<>> ByKey;
    std::unordered_map<int, std::unique_ptr<TPDFGenericShape>> ByGlyph;
    // Commands held by the cached shapes. Past the budget (damaged programs whose glyphs are
    // tens of thousands of garbage points each) glyphs are built into `Scratch` at each use
    // instead of being kept; real fonts stay far below it.
    std::size_t Commands = 0;
    TPDFGenericShape Scratch;
};

namespace {
constexpr std::size_t MaxCachedCommands = std::size_t{1} << 21; // about 117 MB of commands
} // namespace

TPDFTrueTypeRasterizer2::TPDFTrueTypeRasterizer2()
    : UnicodeOfName(&UnicodeOfGlyphName), MacRomanCodeOfName(&LatinMacRomanCode),
      FCache(std::make_unique<TCache>())
{
}

TPDFTrueTypeRasterizer2::~TPDFTrueTypeRasterizer2() = default;

bool TPDFTrueTypeRasterizer2::Load(std::span<const std::uint8_t> data, std::size_t offsetBase)
{
    FCache = std::make_unique<TCache>();
    return FParser.Load(data, offsetBase);
}

int TPDFTrueTypeRasterizer2::GlyphIndexForKey(std::string_view key) const
{
    const bool gidKey = key.starts_with("GID:");
    const bool cidKey = key.starts_with("CID:");
    const int number = GlyphKeyNumber(key);
    int glyph = 0;
    if (gidKey) {
        glyph = number;
    } else if (cidKey && Symbolic && number <= 255) {
        // Symbol fonts place their codes at 0xF0xx, 0xF1xx, ... in (3,0): match the low byte.
        static constexpr int Order[][2] = {{3, 0}, {1, 0}, {3, 1}};
        for (const auto& pair : Order) {
            if (glyph != 0)
                break;
            const int subtable = FParser.FindCMap(pair[0], pair[1]);
            bool found = false;
            if (subtable >= 0)
                glyph = FParser.CMapGlyphByLowByte(subtable, number, found);
        }
    }
    if (glyph == 0 && UnicodeOfName) {
        const int subtable = FParser.FindCMap(3, 1);
        const std::int32_t unicode = subtable >= 0 ? UnicodeOfName(key) : -1;
        if (unicode >= 0)
            glyph = FParser.CMapGlyph(subtable, static_cast<std::uint32_t>(unicode));
    }
    if (glyph == 0 && MacRomanCodeOfName) {
        const int subtable = FParser.FindCMap(1, 0);
        if (subtable >= 0 && FParser.CMapEntryCount(subtable) == 256) {
            const int code = MacRomanCodeOfName(key);
            if (code >= 0)
                glyph = FParser.CMapGlyph(subtable, static_cast<std::uint32_t>(code));
        }
    }
    if (glyph == 0 && FParser.PostNameCount() > 0) {
        const int named = FParser.GlyphIndexOfName(key);
        if (named > 0)
            glyph = named;
    }
    return glyph;
}

const TPDFGenericShape* TPDFTrueTypeRasterizer2::GlyphShape(std::string_view key)
{
    if (FParser.GlyphCount() == 0)
        return nullptr;
    if (const auto found = FCache->ByKey.find(key); found != FCache->ByKey.end())
        return found->second;
    const int glyph = GlyphIndexForKey(key);
    if (const auto built = FCache->ByGlyph.find(glyph); built != FCache->ByGlyph.end()) {
        FCache->ByKey.emplace(std::string(key), built->second.get());
        return built->second.get();
    }
    if (FCache->Commands >= MaxCachedCommands) {
        FCache->Scratch.Clear();
        FParser.BuildGlyphShape(glyph, FCache->Scratch);
        return &FCache->Scratch;
    }
    auto shape = std::make_unique<TPDFGenericShape>();
    FParser.BuildGlyphShape(glyph, *shape); // outside the font: stays empty
    FCache->Commands += shape->Count();
    const TPDFGenericShape* kept = shape.get();
    FCache->ByGlyph.emplace(glyph, std::move(shape));
    FCache->ByKey.emplace(std::string(key), kept);
    return kept;
}

const TPDFGenericShape* TPDFTrueTypeRasterizer2::KeptGlyphShape(std::string_view key)
{
    const TPDFGenericShape* shape = GlyphShape(key);
    return shape == &FCache->Scratch ? nullptr : shape;
}

bool TPDFTrueTypeRasterizer2::DrawGlyph(TPDFGenericCanvas& canvas, const TPDFMatrix& matrix,
                                        std::string_view key, double rise, double penOffset)
{
    const TPDFGenericShape* shape = GlyphShape(key);
    if (!shape)
        return false;
    if (!shape->Empty())
        ReplayShape(canvas, *shape, MatrixMultiply(SetMatrix(1, 0, 0, 1, penOffset, rise), matrix));
    return true;
}

} // namespace vintrel
