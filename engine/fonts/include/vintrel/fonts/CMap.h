// CMaps: ToUnicode maps, encoding CMaps (predefined and embedded) and CID-to-Unicode tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vintrel {

struct TPDFCMapEntry
{
    std::uint32_t Low;
    std::uint32_t High;
    // UTF-16 units; a lookup adds (code - Low) to every unit.
    std::vector<std::uint32_t> Destination;
};

// A ToUnicode map (and the one-byte flag an embedded Encoding CMap contributes).
struct TPDFCMap
{
    std::vector<TPDFCMapEntry> Entries;
    bool OneByte = false;
    // Entries are ordered by code and disjoint (ParseToUnicode sets it when they are), so
    // lookups search instead of walking.
    bool Sorted = false;

    bool Empty() const noexcept { return Entries.empty(); }
    // UTF-16 units for a code from the first entry that covers it; false when none does.
    bool Lookup(std::uint32_t code, std::u16string& text) const;
    // The same, but the last covering entry wins (how a simple font's 256 codes are filled).
    bool LookupLast(std::uint32_t code, std::u16string& text) const;
};

TPDFCMap ParseToUnicode(std::string_view text);

// An encoding CMap (predefined or embedded): code space ranges, CID ranges and chars, notdef
// ranges, WMode and usecmap.
class TPDFCodeMap
{
public:
    // Finds a usecmap parent by name; null when unknown.
    using TResolveUse = std::function<std::shared_ptr<const TPDFCodeMap>(std::string_view name)>;

    // Parses embedded CMap text; a usecmap parent is looked up among the predefined CMaps.
    static std::shared_ptr<const TPDFCodeMap> Parse(std::string_view text);
    // Parses embedded CMap text; `resolveUse` finds a usecmap parent by name.
    static std::shared_ptr<const TPDFCodeMap> Parse(std::string_view text,
                                                    const TResolveUse& resolveUse);
    // Predefined CMap by name (Identity-H/V built in; the others from the installed CMap
    // files), parsed once per process and cached; null when not found.
    static std::shared_ptr<const TPDFCodeMap> Predefined(std::string_view name);

    // Reads the next code at `position` per the code space ranges (ISO 32000-1 9.7.6.2; a
    // partial match consumes the bytes of the shortest matching range width), advancing
    // `position`; `length` is the code's byte count. False at the end.
    bool NextCode(std::string_view bytes, std::size_t& position, std::uint32_t& code,
                  int& length) const noexcept;
    // The CID of a code (the notdef ranges, then 0 when unmapped).
    std::uint32_t CodeToCID(std::uint32_t code, int length) const noexcept;
    int WMode() const noexcept { return FWMode; }
    bool IsIdentity() const noexcept { return FIdentity; }
    const std::string& Name() const noexcept { return FName; }
    // The folder holding the predefined CMap collections (one subfolder per collection).
    static std::string_view PredefinedFolder() noexcept;

    struct TCodeSpace
    {
        int Length;
        std::uint8_t Low[4];
        std::uint8_t High[4];
    };
    struct TCIDRange
    {
        std::uint32_t Low;
        std::uint32_t High;
        std::uint32_t CID;
    };

private:
    friend class TCodeMapBuilder;

    static const TCIDRange* FindRange(const std::vector<TCIDRange>& ranges,
                                      std::uint32_t code) noexcept;

    std::string FName;
    std::vector<TCodeSpace> FCodeSpaces;
    // Indexed by code length - 1; sorted by Low and disjoint.
    std::vector<TCIDRange> FRanges[4];
    std::vector<TCIDRange> FNotdef[4];
    std::shared_ptr<const TPDFCodeMap> FParent;
    int FWMode = 0;
    bool FIdentity = false;
};

// UTF-16 text of a CID in a predefined collection ("Adobe-Japan1", "Adobe-GB1", "Adobe-CNS1",
// "Adobe-Korea1", or the ordering alone), from the installed cidToUnicode files, loaded once
// per process; false when none.
bool CIDToUnicode(std::string_view ordering, std::uint32_t cid, std::u16string& text);

} // namespace vintrel
