// Password text to the bytes that the key algorithms hash.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vintrel {

// Revisions 2 to 4: the PDFDocEncoding bytes of the text when every character has one, then
// the text's own bytes when they differ.
std::vector<std::string> LegacyPasswordBytes(std::string_view password);
// Revisions 5 and 6: SASLprep'd UTF-8 cut to 127 bytes; text that is not UTF-8 is cut as it is.
// nullopt for text with a character SASLprep prohibits (a control character, private use, a
// non-character): no key can be made from it.
std::optional<std::string> UnicodePasswordBytes(std::string_view password);

} // namespace vintrel
