// JPX data (a JP2 file or a bare codestream) through the image decoder: the header is read and
// its size checked before decoding, with SMaskInData when the last byte is odd.
#include "ImageDecoder.h"

#include "vintrel/reader/PDFObject.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace vintrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TPDFStructure store;
    TPDFSimpleColorManager manager;
    TPDFColorSpaceCache spaces(manager);
    TPDFImageDecoder decoder(spaces, manager);
    const char* dictionary = size > 0 && (data[size - 1] & 1) != 0
                                 ? "<< /Width 1 /Height 1 /Filter /JPXDecode /SMaskInData 1 >>"
                                 : "<< /Width 1 /Height 1 /Filter /JPXDecode >>";
    TPDFObject* parsed = store.ParseObject(dictionary);
    TPDFStream* stream = store.NewStream(
        parsed->AsDictionary(), std::string(reinterpret_cast<const char*>(data), size));
    (void)decoder.DecodeImage(*stream);
    return 0;
}
