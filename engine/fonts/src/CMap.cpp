/*
 * Answers every code and text query with nothing: Lookup and NextCode report false, both Parse
 * overloads and Predefined give null, and the CID lookups give 0 with found cleared. With a null
 * CodeMap, LoadComposite keeps no code map and CodesFromString yields no codes, so composite text
 * produces no codes to show.
 */
#include <vintrel/fonts/CMap.h>

namespace vintrel {

bool TPDFCMap::Lookup(std::uint32_t, std::u16string&) const { return false; }
TPDFCMap ParseToUnicode(std::string_view) { return {}; }

std::shared_ptr<const TPDFCodeMap> TPDFCodeMap::Parse(std::string_view) { return nullptr; }
std::shared_ptr<const TPDFCodeMap> TPDFCodeMap::Parse(std::string_view, const TResolveUse&)
{
    return nullptr;
}
std::shared_ptr<const TPDFCodeMap> TPDFCodeMap::Predefined(std::string_view) { return nullptr; }
bool TPDFCodeMap::NextCode(std::string_view, std::size_t&, std::uint32_t&, int&) const noexcept
{
    return false;
}
std::uint32_t TPDFCodeMap::CodeToCID(std::uint32_t, int) const noexcept { return 0; }
std::uint32_t TPDFCodeMap::MappedCID(const std::vector<TCIDRange>*, std::uint32_t, int,
                                     bool& found) const noexcept
{
    found = false;
    return 0;
}
bool CIDToUnicode(std::string_view, std::uint32_t, std::u16string&) { return false; }

} // namespace vintrel
