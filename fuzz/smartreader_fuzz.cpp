// Runs the on-demand reader and the document facts over arbitrary bytes, as the file-facts
// question would: open, read the facts with the empty password, read a range of objects.
#include "vintrel/reader/SmartPDFInfo.h"
#include "vintrel/reader/SmartPDFReader.h"

#include <cstdint>
#include <string_view>

using namespace vintrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    TSmartPDFMemorySource source(bytes);
    TSmartPDFReader reader(source);
    if (reader.State != TSmartPDFReader::StateReadable)
        return 0;
    TSmartPDFInfo info(reader);
    if (info.CheckPassword(""))
        info.SetPassword("");
    for (const char* key : {"Title", "Author", "Subject", "Keywords", "Creator", "Producer",
                            "CreationDate", "ModDate"})
        info.ReadInfoText(key);
    for (int k = 0; k <= 11; ++k)
        info.PermissionCode(k);
    info.OwnerPasswordGiven();
    if (info.HasUsageRights())
        info.UsageRightsName();
    // More numbers than the cache holds, so objects are also read again.
    for (std::int32_t number = -1; number < 160; ++number)
        reader.ReadObject(number);
    return 0;
}
