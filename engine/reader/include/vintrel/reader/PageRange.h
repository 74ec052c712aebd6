// Page-range texts such as "1,3,5-7": the pages of a selection, as page import and the facade's
// page selection read them.
#pragma once

#include <string_view>
#include <vector>

namespace vintrel {

// Digits, "," and "-" count; every other character is ignored. Items are split at ","; an item
// is one page or a run "a-b" (counting down when b < a). Items with an empty number, or one that
// is not a decimal integer of at most 32 bits, are skipped; so are pages outside 1..pageCount and
// repeats. The result is ascending.
std::vector<int> ReadPageRange(std::string_view text, int pageCount);

} // namespace vintrel
