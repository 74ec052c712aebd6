// A CFF or OpenType/CFF program: loaded, then every glyph (up to a cap) built and drawn on a
// canvas that discards the path, by name, by GID key and by CID key.
#include "type1_fuzz_common.h"

#include "type1/Type1Decoder.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vintrel::TPDFType1Decoder decoder;
    if (!decoder.LoadCFF(std::span<const std::uint8_t>(data, size)))
        return 0;
    vintrel::fuzz::DrawEveryGlyph(decoder);
    return 0;
}
