#include <vintrel/fonts/CMap.h>

#include "cmap/CMapLexer.h"

#include <algorithm>

namespace vintrel {

namespace {

// Destination tokens whose first unit is 0xFFFF or more are dropped in the array form of
// bfrange; codes above 0xFFFF are never mapped (the map keys on 16-bit codes).
constexpr std::uint32_t MaxCode = 0xFFFF;

// The next token inside a block; false at the block's end keyword, at another block's begin
// keyword (left unread, so a missing end keyword loses no block) or at the end of the text.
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

void ReadBfChar(TCMapLexer& lexer, TPDFCMap& map)
{
    // The walk ends at the block's end keyword or at the end of the text.
    for (;;) {
        TCMapToken code;
        if (!NextInBlock(lexer, code))
            return;
        if (code.Kind != TCMapTokenKind::Hex)
            continue;
        TCMapToken destination;
        if (!NextInBlock(lexer, destination))
            return;
        if (destination.Kind != TCMapTokenKind::Hex || !destination.Valid || !code.Valid ||
            code.Digits > 8 || code.Value > MaxCode)
            continue;
        TPDFCMapEntry entry{code.Value, code.Value, {}};
        TCMapLexer::HexUnits(destination, entry.Destination);
        map.Entries.push_back(std::move(entry));
    }
}

void ReadBfRange(TCMapLexer& lexer, TPDFCMap& map)
{
    for (;;) {
        TCMapToken low;
        if (!NextInBlock(lexer, low))
            return;
        if (low.Kind != TCMapTokenKind::Hex)
            continue;
        TCMapToken high;
        if (!NextInBlock(lexer, high))
            return;
        if (high.Kind != TCMapTokenKind::Hex)
            continue;
        TCMapToken destination;
        if (!NextInBlock(lexer, destination))
            return;
        const bool codesOk = low.Valid && high.Valid && low.Digits <= 8 && high.Digits <= 8 &&
                             low.Value <= MaxCode && high.Value <= MaxCode &&
                             low.Value <= high.Value;
        if (destination.Kind == TCMapTokenKind::Hex) {
            if (!codesOk || !destination.Valid)
                continue;
            TPDFCMapEntry entry{low.Value, high.Value, {}};
            TCMapLexer::HexUnits(destination, entry.Destination);
            map.Entries.push_back(std::move(entry));
        } else if (destination.Kind == TCMapTokenKind::ArrayOpen) {
            // One entry per code, k-th token for low + k; an array shorter than its range
            // maps only the codes it reaches, a longer one stops at high.
            std::uint32_t code = low.Value;
            for (;;) {
                TCMapToken item;
                if (!NextInBlock(lexer, item))
                    return;
                if (item.Kind == TCMapTokenKind::ArrayClose)
                    break;
                if (item.Kind != TCMapTokenKind::Hex)
                    continue;
                if (codesOk && item.Valid && code <= high.Value) {
                    TPDFCMapEntry entry{code, code, {}};
                    TCMapLexer::HexUnits(item, entry.Destination);
                    if (!entry.Destination.empty() && entry.Destination.front() < MaxCode)
                        map.Entries.push_back(std::move(entry));
                }
                ++code;
            }
        }
    }
}

// Sorts disjoint entries by code so lookups can search; overlapping ones keep their order,
// which decides the winner.
void Finish(TPDFCMap& map)
{
    std::vector<TPDFCMapEntry> sorted = map.Entries;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TPDFCMapEntry& a, const TPDFCMapEntry& b) { return a.Low < b.Low; });
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        if (sorted[i].Low <= sorted[i - 1].High)
            return;
    }
    map.Entries = std::move(sorted);
    map.Sorted = true;
}

void AppendText(const TPDFCMapEntry& entry, std::uint32_t code, std::u16string& text)
{
    const std::uint32_t delta = code - entry.Low;
    for (std::uint32_t unit : entry.Destination)
        text.push_back(static_cast<char16_t>((unit + delta) & 0xFFFF));
}

} // namespace

bool TPDFCMap::Lookup(std::uint32_t code, std::u16string& text) const
{
    text.clear();
    if (Sorted) {
        auto it = std::upper_bound(
            Entries.begin(), Entries.end(), code,
            [](std::uint32_t key, const TPDFCMapEntry& entry) { return key < entry.Low; });
        if (it == Entries.begin())
            return false;
        --it;
        if (code > it->High)
            return false;
        AppendText(*it, code, text);
        return true;
    }
    for (const TPDFCMapEntry& entry : Entries) {
        if (code >= entry.Low && code <= entry.High) {
            AppendText(entry, code, text);
            return true;
        }
    }
    return false;
}

bool TPDFCMap::LookupLast(std::uint32_t code, std::u16string& text) const
{
    if (Sorted)
        return Lookup(code, text);
    text.clear();
    for (auto it = Entries.rbegin(); it != Entries.rend(); ++it) {
        if (code >= it->Low && code <= it->High) {
            AppendText(*it, code, text);
            return true;
        }
    }
    return false;
}

TPDFCMap ParseToUnicode(std::string_view text)
{
    TPDFCMap map;
    TCMapLexer lexer(text);
    // The first code space range decides the one-byte flag; without one the map stays empty.
    for (;;) {
        TCMapToken token = lexer.Next();
        if (token.Kind == TCMapTokenKind::End)
            return map;
        if (token.Kind == TCMapTokenKind::Word && token.Text == "begincodespacerange")
            break;
    }
    TCMapToken low = lexer.Next();
    TCMapToken high = lexer.Next();
    if (low.Kind != TCMapTokenKind::Hex || high.Kind != TCMapTokenKind::Hex || !low.Valid ||
        !high.Valid)
        return map;
    map.OneByte = low.Digits == 2;
    for (;;) {
        TCMapToken token = lexer.Next();
        if (token.Kind == TCMapTokenKind::End)
            return map;
        if (token.Kind == TCMapTokenKind::Word && token.Text == "endcodespacerange")
            break;
    }
    for (;;) {
        TCMapToken token = lexer.Next();
        if (token.Kind == TCMapTokenKind::End)
            break;
        if (token.Kind != TCMapTokenKind::Word)
            continue;
        if (token.Text == "beginbfchar")
            ReadBfChar(lexer, map);
        else if (token.Text == "beginbfrange")
            ReadBfRange(lexer, map);
    }
    Finish(map);
    return map;
}

} // namespace vintrel
