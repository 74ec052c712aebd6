/*
 * Parses CMap text into a TPDFCodeMap that cuts a byte string into character codes and maps each
 * code to a CID, and builds the Identity maps. TCodeMapBuilder::Build reads the lexer's tokens,
 * fills code spaces and per-length range lists, and follows one usecmap parent through a resolver.
 * It then sorts the ranges and makes them disjoint so FindRange can binary-search them. At use
 * time NextCode cuts the next code by the code spaces and CodeToCID looks it up along the parent
 * chain.
 */
#include <vintrel/fonts/CMap.h>

#include "cmap/CMapLexer.h"

#include <algorithm>
#include <iterator>
#include <map>

namespace vintrel {

namespace {

// usecmap chains of real CMaps are one or two deep (a -V map on its -H map); deeper nesting,
// or a map that uses itself, comes only from damaged files.
constexpr int MaxUseDepth = 8;
// CIDs are 16-bit (ISO 32000-1 Annex C); a mapping beyond that is treated as unmapped.
constexpr std::uint32_t MaxCID = 0xFFFF;

// Number of Parse calls running on this thread; a resolver that parses a parent calls Parse again,
// so this is the current usecmap nesting level.
thread_local int ParseDepth = 0;

// Raises ParseDepth for one scope and lowers it in the destructor, also when parsing leaves by an
// exception; copying is deleted so one guard never lowers it twice.
struct TDepthGuard
{
    TDepthGuard() noexcept { ++ParseDepth; }
    ~TDepthGuard() { --ParseDepth; }
    TDepthGuard(const TDepthGuard&) = delete;
    TDepthGuard& operator=(const TDepthGuard&) = delete;
};

// Byte length of a hex code token, digits rounded up to whole bytes: three digits give (3 + 1) / 2
// = 2. Returns 0 for a token that is not hex, holds non-hex characters, is empty or has more than
// eight digits.
int CodeLength(const TCMapToken& token) noexcept
{
    if (token.Kind != TCMapTokenKind::Hex || !token.Valid || token.Digits == 0 || token.Digits > 8)
        return 0;
    return (token.Digits + 1) / 2;
}

// Returns false when the block is over: at end of text, at a word starting with "end", or at a
// word starting with "begin". In the begin case the lexer is rewound to before that word, so a
// block missing its end keyword does not swallow the next block and Build still sees it.
bool NextInBlock(TCMapLexer& lexer, TCMapToken& token) noexcept
{
    const std::size_t start = lexer.Position();
    token = lexer.Next();
    if (token.Kind == TCMapTokenKind::End)
        return false;
    if (token.Kind != TCMapTokenKind::Word)
        return true;
    if (token.Text.starts_with("begin")) {
        lexer.Seek(start);
        return false;
    }
    return !token.Text.starts_with("end");
}

using TRanges = std::vector<TPDFCodeMap::TCIDRange>;

// Makes the ranges sorted and disjoint; where ranges overlap the later definition wins.
void Normalize(TRanges& ranges)
{
    bool ordered = true;
    for (std::size_t i = 1; i < ranges.size() && ordered; ++i)
        ordered = ranges[i].Low > ranges[i - 1].High;
    if (ordered)
        return;
    // Low -> range, kept disjoint while inserting in definition order.
    std::map<std::uint32_t, TPDFCodeMap::TCIDRange> disjoint;
    for (const TPDFCodeMap::TCIDRange& range : ranges) {
        // Starts at the stored range that may contain range.Low: the last one starting at or
        // before it if it reaches that far, else the first one starting after it.
        auto it = disjoint.upper_bound(range.Low);
        if (it != disjoint.begin() && std::prev(it)->second.High >= range.Low)
            --it;
        // Each overlapped range is cut out and its parts outside the new range go back with
        // shifted CIDs: [10,20]->100 then [15,17]->500 leaves [10,14]->100, [15,17]->500 and
        // [18,20]->108.
        while (it != disjoint.end() && it->second.Low <= range.High) {
            const TPDFCodeMap::TCIDRange old = it->second;
            it = disjoint.erase(it);
            if (old.Low < range.Low)
                disjoint.emplace(old.Low, TPDFCodeMap::TCIDRange{old.Low, range.Low - 1, old.CID});
            if (old.High > range.High) {
                const std::uint32_t low = range.High + 1;
                disjoint.emplace(low,
                                 TPDFCodeMap::TCIDRange{low, old.High, old.CID + (low - old.Low)});
            }
        }
        disjoint.emplace(range.Low, range);
    }
    ranges.clear();
    ranges.reserve(disjoint.size());
    for (const auto& entry : disjoint)
        ranges.push_back(entry.second);
}

} // namespace

class TCodeMapBuilder
{
public:
    static std::shared_ptr<const TPDFCodeMap> Build(std::string_view text,
                                                    const TPDFCodeMap::TResolveUse& resolveUse)
    {
        auto map = std::make_shared<TPDFCodeMap>();
        TCMapLexer lexer(text);
        // Holds the Name token just before the current one, so pairs such as /CMapName /X, /WMode
        // 1 and /X usecmap are recognized; any other token clears it.
        std::string_view lastName;
        bool wmodeSet = false;
        bool triedUse = false;
        // Turns true on a usecmap or a block with at least one usable entry; text with neither
        // gives nullptr.
        bool found = false;
        for (;;) {
            TCMapToken token = lexer.Next();
            if (token.Kind == TCMapTokenKind::End)
                break;
            if (token.Kind == TCMapTokenKind::Name) {
                if (lastName == "CMapName" && map->FName.empty())
                    map->FName = std::string(token.Text);
                lastName = token.Text;
                continue;
            }
            if (token.Kind != TCMapTokenKind::Word) {
                lastName = {};
                continue;
            }
            std::uint32_t number = 0;
            if (lastName == "WMode" && CMapWordToInteger(token.Text, number)) {
                map->FWMode = number == 1 ? 1 : 0;
                wmodeSet = true;
            } else if (token.Text == "usecmap" && !lastName.empty()) {
                // Only the first usecmap is followed: one parent per map, and a resolver that
                // parses again is called at most once per level.
                found = true;
                // ParseDepth already counts this parse, so with MaxUseDepth 8 a map parsed at
                // depth 8 leaves its own parent unresolved.
                if (!triedUse && ParseDepth < MaxUseDepth && resolveUse)
                    map->FParent = resolveUse(lastName);
                triedUse = true;
            } else if (token.Text == "begincodespacerange")
                found |= ReadCodeSpaces(lexer, *map);
            else if (token.Text == "begincidrange")
                found |= ReadRanges(lexer, map->FRanges, true);
            else if (token.Text == "begincidchar")
                found |= ReadRanges(lexer, map->FRanges, false);
            else if (token.Text == "beginnotdefrange")
                found |= ReadRanges(lexer, map->FNotdef, true);
            else if (token.Text == "beginnotdefchar")
                found |= ReadRanges(lexer, map->FNotdef, false);
            lastName = {};
        }
        if (!found)
            return nullptr;
        for (int i = 0; i < 4; ++i) {
            Normalize(map->FRanges[i]);
            Normalize(map->FNotdef[i]);
        }
        if (const TPDFCodeMap* parent = map->FParent.get()) {
            // The parent's code spaces go after the map's own, so NextCode, which takes the first
            // match of each length, prefers the map's own.
            map->FCodeSpaces.insert(map->FCodeSpaces.end(), parent->FCodeSpaces.begin(),
                                    parent->FCodeSpaces.end());
            if (!wmodeSet)
                map->FWMode = parent->FWMode;
        }
        return map;
    }

    static std::shared_ptr<const TPDFCodeMap> Identity(bool vertical)
    {
        auto map = std::make_shared<TPDFCodeMap>();
        map->FName = vertical ? "Identity-V" : "Identity-H";
        // One two-byte code space from <0000> to <FFFF>, and in the two-byte bucket one range
        // giving each code the CID of the same value.
        map->FCodeSpaces.push_back({2, {0, 0, 0, 0}, {0xFF, 0xFF, 0, 0}});
        map->FRanges[1].push_back({0, 0xFFFF, 0});
        map->FWMode = vertical ? 1 : 0;
        map->FIdentity = true;
        return map;
    }

private:
    // Entries are <low> <high> of equal byte length; others are skipped. Bounds are split into
    // bytes, most significant first, since code spaces are checked byte by byte: <8140> <9FFC>
    // gives Low {81 40} and High {9F FC}.
    static bool ReadCodeSpaces(TCMapLexer& lexer, TPDFCodeMap& map)
    {
        bool any = false;
        TCMapToken low;
        TCMapToken high;
        while (NextInBlock(lexer, low) && NextInBlock(lexer, high)) {
            const int length = CodeLength(low);
            if (length == 0 || CodeLength(high) != length)
                continue;
            TPDFCodeMap::TCodeSpace space{length, {0, 0, 0, 0}, {0, 0, 0, 0}};
            for (int i = 0; i < length; ++i) {
                const int shift = 8 * (length - 1 - i);
                space.Low[i] = static_cast<std::uint8_t>(low.Value >> shift);
                space.High[i] = static_cast<std::uint8_t>(high.Value >> shift);
            }
            map.FCodeSpaces.push_back(space);
            any = true;
        }
        return any;
    }

    // cidrange / notdefrange lines are <low> <high> CID, cidchar / notdefchar lines <code> CID.
    static bool ReadRanges(TCMapLexer& lexer, TRanges* byLength, bool isRange)
    {
        bool any = false;
        TCMapToken low;
        // Entries are filed by the byte length of the low code, with high equal to low for char
        // entries. Non-hex tokens before an entry are skipped; an entry with a bad code, high
        // below low or a CID that is not a 32-bit integer is dropped and reading goes on.
        while (NextInBlock(lexer, low)) {
            if (low.Kind != TCMapTokenKind::Hex)
                continue;
            TCMapToken high = low;
            if (isRange && !NextInBlock(lexer, high))
                break;
            TCMapToken cid;
            if (!NextInBlock(lexer, cid))
                break;
            std::uint32_t value = 0;
            const int length = CodeLength(low);
            if (length == 0 || CodeLength(high) == 0 || high.Value < low.Value ||
                cid.Kind != TCMapTokenKind::Word || !CMapWordToInteger(cid.Text, value))
                continue;
            byLength[length - 1].push_back({low.Value, high.Value, value});
            any = true;
        }
        return any;
    }
};

// Needs a sorted, disjoint list: upper_bound finds the first range starting past code, and the one
// before it holds code if its High reaches it. With [10,14] and [15,17], code 16 lands in [15,17];
// code 9 has no predecessor and gives nullptr.
const TPDFCodeMap::TCIDRange* TPDFCodeMap::FindRange(const std::vector<TCIDRange>& ranges,
                                                     std::uint32_t code) noexcept
{
    auto it = std::upper_bound(ranges.begin(), ranges.end(), code,
                               [](std::uint32_t key, const TCIDRange& r) { return key < r.Low; });
    if (it == ranges.begin())
        return nullptr;
    --it;
    return code <= it->High ? &*it : nullptr;
}

std::shared_ptr<const TPDFCodeMap> TPDFCodeMap::Parse(std::string_view text)
{
    return Parse(text, [](std::string_view name) { return Predefined(name); });
}

std::shared_ptr<const TPDFCodeMap> TPDFCodeMap::Parse(std::string_view text,
                                                      const TResolveUse& resolveUse)
{
    TDepthGuard guard;
    return TCodeMapBuilder::Build(text, resolveUse);
}

std::shared_ptr<const TPDFCodeMap> MakeIdentityCodeMap(bool vertical)
{
    return TCodeMapBuilder::Identity(vertical);
}

// Stores the next code's value and byte length and advances position; false only when position is
// already at or past the end.
bool TPDFCodeMap::NextCode(std::string_view bytes, std::size_t& position, std::uint32_t& code,
                           int& length) const noexcept
{
    if (position >= bytes.size())
        return false;
    const std::size_t left = bytes.size() - position;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data() + position);
    if (FCodeSpaces.empty()) {
        // No code space at all: two-byte codes as in Identity-H.
        length = left >= 2 ? 2 : 1;
    } else {
        length = 0;
        // Lengths are tried shortest first, and the first code space of that length whose every
        // byte lies within its bounds wins. With spaces <00>-<80> and <8140>-<9FFC>, bytes 41 ..
        // give a one-byte code and 81 42 a two-byte one.
        for (int n = 1; n <= 4 && static_cast<std::size_t>(n) <= left && length == 0; ++n) {
            for (const TCodeSpace& space : FCodeSpaces) {
                if (space.Length != n)
                    continue;
                bool inside = true;
                for (int i = 0; i < n && inside; ++i)
                    inside = data[i] >= space.Low[i] && data[i] <= space.High[i];
                if (inside) {
                    length = n;
                    break;
                }
            }
        }
        if (length == 0) {
            // ISO 32000-1 9.7.6.3: an invalid code takes the width of the shortest range
            // whose first byte matches, else of the shortest range.
            int partial = 5;
            int shortest = 5;
            for (const TCodeSpace& space : FCodeSpaces) {
                shortest = std::min(shortest, space.Length);
                if (data[0] >= space.Low[0] && data[0] <= space.High[0])
                    partial = std::min(partial, space.Length);
            }
            length = partial < 5 ? partial : shortest;
        }
        // A match never exceeds the bytes left but the fallback length can; at the end of the
        // string the code is cut to what remains.
        if (static_cast<std::size_t>(length) > left)
            length = static_cast<int>(left);
    }
    code = 0;
    for (int i = 0; i < length; ++i)
        code = code << 8 | data[i];
    position += static_cast<std::size_t>(length);
    return true;
}

std::uint32_t TPDFCodeMap::CodeToCID(std::uint32_t code, int length) const noexcept
{
    if (length < 1 || length > 4)
        return 0;
    const auto index = static_cast<std::size_t>(length - 1);
    // The parent chain is at most MaxUseDepth long (built that way).
    for (const TPDFCodeMap* map = this; map; map = map->FParent.get()) {
        if (const TCIDRange* range = FindRange(map->FRanges[index], code)) {
            const std::uint64_t cid = std::uint64_t{range->CID} + (code - range->Low);
            return cid <= MaxCID ? static_cast<std::uint32_t>(cid) : 0;
        }
    }
    for (const TPDFCodeMap* map = this; map; map = map->FParent.get()) {
        if (const TCIDRange* range = FindRange(map->FNotdef[index], code))
            return range->CID <= MaxCID ? range->CID : 0;
    }
    return 0;
}

} // namespace vintrel
