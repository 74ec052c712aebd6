/*
 * Both glyph-name lookups always report no match: -1 or an empty name.
 */
#include <vintrel/fonts/GlyphList.h>

namespace vintrel {

std::int32_t UnicodeOfGlyphName(std::string_view) noexcept { return -1; }
std::string_view GlyphNameOfUnicode(std::int32_t) noexcept { return {}; }

} // namespace vintrel
