// Parses arbitrary text as a ToUnicode map and as an embedded encoding CMap, then splits a
// sample string into codes and looks every code up.
#include <vintrel/fonts/CMap.h>

#include <cstdint>
#include <string>
#include <string_view>

using namespace vintrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    TPDFCMap toUnicode = ParseToUnicode(text);
    std::u16string unicode;
    for (std::uint32_t code : {0u, 1u, 0x20u, 0x41u, 0xFFu, 0x100u, 0x8140u, 0xFFFFu})
    {
        toUnicode.Lookup(code, unicode);
        toUnicode.LookupLast(code, unicode);
    }

    // Parents resolve to the built-in maps or to the same text (bounded by the use depth);
    // the installed files stay out of the fuzzer's reach.
    TPDFCodeMap::TResolveUse resolve = [&](std::string_view name) {
        if (name == "Identity-H" || name == "Identity-V")
            return TPDFCodeMap::Predefined(name);
        return TPDFCodeMap::Parse(text, resolve);
    };
    auto map = TPDFCodeMap::Parse(text, resolve);
    if (!map)
        return 0;
    const std::string sample = std::string("A\x81\x40\xA0\x00\xFF\xFF\x12\x34\x56\x78", 11) +
                               std::string(text.substr(0, 64));
    std::size_t position = 0;
    std::uint32_t code = 0;
    int length = 0;
    // Every call consumes at least one byte.
    while (map->NextCode(sample, position, code, length))
        map->CodeToCID(code, length);
    map->WMode();
    return 0;
}
