// Key and tree operations on read-only encryption data, shared by both handler classes.
#pragma once

#include "vintrel/reader/PDFEncryption.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vintrel {

class TPDFObject;

// Empty without an accepted key.
std::string ObjectKeyOf(const TPDFEncryption& data, std::int32_t objectNumber,
                        std::int32_t generation);
void ConvertTreeOf(const TPDFEncryption& data, std::string_view key, TPDFObject* object,
                   bool encrypt);

} // namespace vintrel
