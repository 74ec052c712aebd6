// Glyph names and Unicode values: the Adobe Glyph List plus the uniXXXX and uXXXX[XX] forms.
#pragma once

#include <cstdint>
#include <string_view>

namespace vintrel {

// Unicode of a glyph name via the Adobe Glyph List, plus uniXXXX, uXXXX..uXXXXXX forms; -1 when
// unknown.
std::int32_t UnicodeOfGlyphName(std::string_view name) noexcept;

// Unicode of a ZapfDingbats glyph name ("a1" .. "a191"); -1 when unknown.
std::int32_t UnicodeOfDingbatName(std::string_view name) noexcept;

// Glyph name of a Unicode value ("" when the list has none).
std::string_view GlyphNameOfUnicode(std::int32_t unicode) noexcept;

} // namespace vintrel
