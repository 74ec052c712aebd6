/*
 * Makes a fresh image resource name: 16 random bytes plus the current date are hashed with MD5,
 * and the first four digest bytes become eight lowercase hex digits after the 9-character prefix,
 * 17 characters in all.
 */
#include "vintrel/reader/ResourceNames.h"

#include "SecurityCrypto.h"
#include "vintrel/reader/PDFDocument.h"

namespace vintrel {

std::string NewImageResourceName()
{
    unsigned char guid[16];
    RandomBytes(guid, sizeof guid);
    std::string seed(reinterpret_cast<const char*>(guid), sizeof guid);
    seed += TPDFDocument::PDFDateNow();
    const std::string digest = MD5Digest(seed);
    static constexpr char Hex[] = "0123456789abcdef";
    std::string name = "VintrelIm";
    for (std::size_t k = 0; k < 4 && k < digest.size(); ++k) {
        const auto byte = static_cast<unsigned char>(digest[k]);
        name += Hex[byte >> 4];
        name += Hex[byte & 15];
    }
    return name;
}

} // namespace vintrel
