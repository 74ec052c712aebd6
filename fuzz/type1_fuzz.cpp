// A Type 1 program: loaded once with no lengths (split at eexec) and once split in halves by
// Length1 and Length2, then every glyph (up to a cap) built and drawn on a canvas that
// discards the path.
#include "type1_fuzz_common.h"

#include "type1/Type1Decoder.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    const auto half = static_cast<std::int64_t>(size / 2);
    for (std::int64_t length1 : {std::int64_t{0}, half}) {
        vintrel::TPDFType1Decoder decoder;
        decoder.LoadType1(bytes, length1, static_cast<std::int64_t>(size) - length1, 0);
        vintrel::fuzz::DrawEveryGlyph(decoder);
    }
    return 0;
}
