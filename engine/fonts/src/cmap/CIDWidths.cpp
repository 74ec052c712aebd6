/*
 * Turns a CIDFont's W and W2 arrays into lists of CID ranges that carry a horizontal width or
 * vertical metrics, and answers per-CID queries from them. Parse and ParseVertical each reset
 * their defaults and their list, and they accept both the c [values ...] form and the c_first
 * c_last values form. Each stops at the first malformed entry but keeps what came before, then
 * ends with Normalize so Find can binary-search. The fallback vx in Vertical halves Width(cid), so
 * it depends on what Parse last stored.
 */
#include <vintrel/fonts/CIDWidths.h>

#include <vintrel/reader/PDFObject.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>

namespace vintrel {

namespace {

// CIDs are 16-bit (ISO 32000-1 9.7.4.1); larger ones in W or W2 are clamped or dropped.
constexpr double MaxCID = 65535;

// Returns false when the item is absent, not numeric, NaN or infinite, and in that case value is
// left as it was.
bool NumberAt(const TPDFArray* array, int index, double& value)
{
    TPDFObject* item = array->ItemResolved(index);
    TPDFNumeric* number = item ? item->AsNumeric() : nullptr;
    if (!number || !std::isfinite(number->Value))
        return false;
    value = number->Value;
    return true;
}

// Accepts only non-negative integral values: 3.0 passes, while 3.5 and -1 fail; the callers check
// the upper bound MaxCID.
bool IsCID(double value) noexcept
{
    return value >= 0 && value == std::floor(value);
}

// Null unless the item is an array; the parsers use this to tell the bracketed form from the range
// form.
TPDFArray* ArrayAt(const TPDFArray* array, int index)
{
    TPDFObject* item = array->ItemResolved(index);
    return item ? item->AsArray() : nullptr;
}

// Makes ranges sorted and disjoint; where ranges overlap the earlier definition wins (a W
// entry for a CID already given keeps the first width).
template <typename TRange> void Normalize(std::vector<TRange>& ranges)
{
    // Fast path: a strictly ascending list with no overlaps, as a well-formed array gives, is left
    // untouched.
    bool ordered = true;
    for (std::size_t i = 1; i < ranges.size() && ordered; ++i)
        ordered = ranges[i].Low > ranges[i - 1].High;
    if (ordered)
        return;
    std::map<std::uint32_t, TRange> disjoint;
    for (const TRange& range : ranges) {
        // Insert only the parts no earlier range covers.
        std::uint32_t low = range.Low;
        // Start from the piece that begins at or before low, stepping back only if that piece
        // still covers low.
        auto it = disjoint.upper_bound(low);
        if (it != disjoint.begin() && std::prev(it)->second.High >= low)
            --it;
        for (;;) {
            // A piece already covers low, so skip past it, or stop if it reaches range.High.
            if (it != disjoint.end() && it->second.Low <= low) {
                if (it->second.High >= range.High)
                    break;
                low = it->second.High + 1;
                ++it;
                continue;
            }
            // Otherwise fill the gap up to the next piece or to range.High; with [10,20] stored, a
            // new [5,25] inserts [5,9], skips [10,20], then inserts [21,25].
            const std::uint32_t high = (it != disjoint.end() && it->second.Low <= range.High)
                                           ? it->second.Low - 1
                                           : range.High;
            TRange piece = range;
            piece.Low = low;
            piece.High = high;
            disjoint.emplace(low, piece);
            if (high >= range.High)
                break;
            low = high + 1;
        }
    }
    ranges.clear();
    for (const auto& entry : disjoint)
        ranges.push_back(entry.second);
}

// Needs the sorted, disjoint order that Normalize gives: upper_bound finds the first range
// starting after cid, so the one before it is the only candidate. With [1,3] and [10,20], CID 5
// steps back to [1,3] and gets null.
template <typename TRange>
const TRange* Find(const std::vector<TRange>& ranges, std::uint32_t cid) noexcept
{
    auto it = std::upper_bound(ranges.begin(), ranges.end(), cid,
                               [](std::uint32_t key, const TRange& r) { return key < r.Low; });
    if (it == ranges.begin())
        return nullptr;
    --it;
    return cid <= it->High ? &*it : nullptr;
}

} // namespace

// For example, W [1 [500 500 600] 10 20 1000] yields [1,2]=500, [3,3]=600 and [10,20]=1000.
void TPDFCIDWidths::Parse(const TPDFArray* w, double defaultWidth)
{
    FDefaultWidth = defaultWidth;
    FWidths.clear();
    if (!w)
        return;
    const int count = w->Count();
    // Each step consumes at least two elements, so the walk ends with the array.
    for (int i = 0; i < count;) {
        double first = 0;
        // A bad starting CID ends the walk; the ranges already read stay.
        if (!NumberAt(w, i, first) || !IsCID(first))
            break;
        if (const TPDFArray* widths = ArrayAt(w, i + 1)) {
            for (int k = 0; k < widths->Count() && first + k <= MaxCID; ++k) {
                double width = 0;
                // A non-numeric width is skipped but still uses up its CID.
                if (!NumberAt(widths, k, width))
                    continue;
                const auto cid = static_cast<std::uint32_t>(first) + static_cast<std::uint32_t>(k);
                // Widths truncate toward zero: 500.7 gives 500 and -3.9 gives -3.
                width = std::trunc(width);
                // Runs of equal widths share one range.
                if (!FWidths.empty() && FWidths.back().High + 1 == cid &&
                    FWidths.back().Width == width)
                    FWidths.back().High = cid;
                else
                    FWidths.push_back({cid, cid, width});
            }
            i += 2;
            continue;
        }
        double last = 0;
        double width = 0;
        if (!NumberAt(w, i + 1, last) || !NumberAt(w, i + 2, width))
            break;
        // A reversed range is dropped yet still consumes its three elements; last is floored and
        // clamped to MaxCID.
        if (first <= MaxCID && last >= first)
            FWidths.push_back({static_cast<std::uint32_t>(first),
                               static_cast<std::uint32_t>(std::min(std::floor(last), MaxCID)),
                               std::trunc(width)});
        i += 3;
    }
    Normalize(FWidths);
}

void TPDFCIDWidths::ParseVertical(const TPDFArray* w2, double defaultVy, double defaultW1y)
{
    FDefaultVy = defaultVy;
    FDefaultW1y = defaultW1y;
    FVertical.clear();
    if (!w2)
        return;
    const int count = w2->Count();
    // As in Parse: every step consumes elements, so the walk ends with the array.
    for (int i = 0; i < count;) {
        double first = 0;
        if (!NumberAt(w2, i, first) || !IsCID(first))
            break;
        if (const TPDFArray* metrics = ArrayAt(w2, i + 1)) {
            // Triples w1y vx vy for first, first + 1, ...
            for (int k = 0; k + 2 < metrics->Count() && first + k / 3 <= MaxCID; k += 3) {
                double w1y = 0;
                double vx = 0;
                double vy = 0;
                if (!NumberAt(metrics, k, w1y) || !NumberAt(metrics, k + 1, vx) ||
                    !NumberAt(metrics, k + 2, vy))
                    continue;
                const auto cid =
                    static_cast<std::uint32_t>(first) + static_cast<std::uint32_t>(k / 3);
                FVertical.push_back({cid, cid, w1y, vx, vy});
            }
            i += 2;
            continue;
        }
        double last = 0;
        double w1y = 0;
        double vx = 0;
        double vy = 0;
        if (!NumberAt(w2, i + 1, last) || !NumberAt(w2, i + 2, w1y) || !NumberAt(w2, i + 3, vx) ||
            !NumberAt(w2, i + 4, vy))
            break;
        if (first <= MaxCID && last >= first)
            FVertical.push_back({static_cast<std::uint32_t>(first),
                                 static_cast<std::uint32_t>(std::min(std::floor(last), MaxCID)),
                                 w1y, vx, vy});
        i += 5;
    }
    Normalize(FVertical);
}

double TPDFCIDWidths::Width(std::uint32_t cid) const noexcept
{
    const TWidthRange* range = Find(FWidths, cid);
    return range ? range->Width : FDefaultWidth;
}

void TPDFCIDWidths::Vertical(std::uint32_t cid, double& w1y, double& vx, double& vy) const noexcept
{
    if (const TVerticalRange* range = Find(FVertical, cid)) {
        w1y = range->W1y;
        vx = range->Vx;
        vy = range->Vy;
        return;
    }
    w1y = FDefaultW1y;
    // With no W2 entry, vx falls back to half the horizontal width, so a width of 1000 gives 500.
    vx = Width(cid) / 2;
    vy = FDefaultVy;
}

} // namespace vintrel
