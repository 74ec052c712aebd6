/*
 * Turns typed page text such as "1-3, 7" into the ascending, duplicate-free page numbers of a
 * document with pageCount pages. The text is first reduced to digits, commas and dashes, then
 * split at commas. Each item is a single number or a run "a-b", read with ReadDecimal, and it sets
 * flags in a vector that is read out in page order at the end. Items that cannot be read are
 * skipped, not reported.
 */
#include "vintrel/reader/PageRange.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace vintrel {

namespace {

// A decimal integer that fits 32 bits (ten digits at most after leading zeros).
bool ReadDecimal(std::string_view digits, std::int64_t& value)
{
    // An empty side fails, so ",,", "-5" or "5-" name no page.
    if (digits.empty())
        return false;
    value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
        // The check runs after each digit, so the int64 never overflows: "2147483648" fails on its
        // last digit. Leading zeros keep the value at zero.
        if (value > INT32_MAX)
            return false;
    }
    return true;
}

} // namespace

std::vector<int> ReadPageRange(std::string_view text, int pageCount)
{
    std::vector<int> pages;
    // With no pages the result is empty, and the flag vector below is never sized from a negative
    // count.
    if (pageCount <= 0)
        return pages;
    std::string kept;
    kept.reserve(text.size());
    // Spaces, letters and dots are dropped, so "1 - 3" reads as "1-3" and "p5" as "5".
    for (char c : text) {
        if ((c >= '0' && c <= '9') || c == ',' || c == '-')
            kept += c;
    }
    // Slot 0 stays unused so that page numbers index the flags directly.
    std::vector<bool> named(static_cast<std::size_t>(pageCount) + 1, false);
    std::size_t start = 0;
    // The loop runs while start is at most the size, so the item after the last comma is still
    // read. For "4," that item is empty and is skipped.
    while (start <= kept.size()) {
        std::size_t comma = kept.find(',', start);
        if (comma == std::string::npos)
            comma = kept.size();
        const std::string_view item = std::string_view(kept).substr(start, comma - start);
        start = comma + 1;
        // Only the first dash splits the item: "1-2-3" leaves "2-3" on the right, which fails, so
        // the whole item is dropped.
        const std::size_t dash = item.find('-');
        std::int64_t from = 0;
        std::int64_t to = 0;
        if (dash == std::string_view::npos) {
            if (!ReadDecimal(item, from))
                continue;
            to = from;
        } else if (!ReadDecimal(item.substr(0, dash), from) ||
                   !ReadDecimal(item.substr(dash + 1), to)) {
            continue;
        }
        if (from > to)
            std::swap(from, to);
        // The run is clipped to the document before it is expanded: "1-2000000000" walks the
        // pages that exist, not two billion numbers.
        from = std::max<std::int64_t>(from, 1);
        to = std::min<std::int64_t>(to, pageCount);
        for (std::int64_t page = from; page <= to; ++page)
            named[static_cast<std::size_t>(page)] = true;
    }
    // Order and overlap in the text do not matter: "5,1-3,2" with 9 pages gives 1, 2, 3, 5.
    for (int page = 1; page <= pageCount; ++page) {
        if (named[static_cast<std::size_t>(page)])
            pages.push_back(page);
    }
    return pages;
}

} // namespace vintrel
