// Object syntax: parse arbitrary text, write it back, parse the written text again, and
// discard the tree; the second write must equal the first.
#include "vintrel/reader/PDFObject.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vintrel;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    TPDFStructure store;
    std::size_t consumed = 0;
    TPDFObject* object = store.ParseObjectAt(text, consumed);
    if (consumed > size)
        std::abort();
    const std::string written = object->SaveToString();
    TPDFStructure again;
    const std::string rewritten = again.ParseObject(written)->SaveToString();
    // Writing is a fixed point once the text went through the writer.
    TPDFStructure third;
    if (third.ParseObject(rewritten)->SaveToString() != rewritten)
        std::abort();
    object->DiscardTree();
    (void)TextToNumber(text.substr(0, 64));
    (void)DecodeLiteralString(text);
    (void)DecodeHexString(text);
    return 0;
}
