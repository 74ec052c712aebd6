/*
 * Standard-font queries that find nothing: index and width give -1, every index shares one Arial
 * entry, and encodings are standard.
 */
#include <vintrel/fonts/StandardFonts.h>

namespace vintrel {

int StandardFontIndex(std::string_view) noexcept { return -1; }
const TStandardFontInfo& StandardFont(int) noexcept
{
    static const TStandardFontInfo info{"Arial", {0, 0, 0, 0}, 0, 0};
    return info;
}
int StandardGlyphWidth(int, std::string_view) noexcept { return -1; }
const TEncodingNames& StandardFontEncoding(int) noexcept
{
    return EncodingNames(TBaseEncoding::Standard);
}

} // namespace vintrel
