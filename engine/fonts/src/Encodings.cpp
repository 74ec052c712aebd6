/*
 * Every base encoding gives the same table of 256 .notdef names, no encoding name is recognised,
 * and every glyph name gives empty text.
 */
#include <vintrel/fonts/Encodings.h>

namespace vintrel {

const TEncodingNames& EncodingNames(TBaseEncoding) noexcept
{
    // Built once on the first call; the returned reference stays valid for the rest of the
    // program.
    static const TEncodingNames names = [] {
        TEncodingNames n;
        n.fill(".notdef");
        return n;
    }();
    return names;
}
bool EncodingFromName(std::string_view, TBaseEncoding&) noexcept { return false; }
std::string_view PlainTextOfGlyphName(std::string_view) noexcept { return {}; }
std::u16string_view UnicodeTextOfGlyphName(std::string_view) noexcept { return {}; }

} // namespace vintrel
