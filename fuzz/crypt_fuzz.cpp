// Runs the standard security handler over arbitrary /Encrypt dictionaries and passwords. The
// input is four parts separated by NUL bytes: the dictionary text, the password, the first /ID
// string, and an object whose strings and streams are decrypted and encrypted again.
#include "SecurityHandler.h"

#include "vintrel/reader/PDFObject.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace vintrel;

namespace {

std::vector<std::string_view> SplitParts(std::string_view input, std::size_t count)
{
    std::vector<std::string_view> parts;
    while (parts.size() + 1 < count) {
        const std::size_t split = input.find('\0');
        if (split == std::string_view::npos)
            break;
        parts.push_back(input.substr(0, split));
        input.remove_prefix(split + 1);
    }
    parts.push_back(input);
    parts.resize(count);
    return parts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto parts = SplitParts(std::string_view(reinterpret_cast<const char*>(data), size), 4);
    TPDFStructure store;
    TPDFObject* parsed = store.ParseObject(parts[0]);
    TPDFEncryption encryption = ReadEncryptionDictionary(parsed->AsDictionary());
    encryption.FirstID = std::string(parts[2]);

    TPDFSecurityHandler handler(encryption);
    handler.CheckOwnerPassword(parts[1]);
    const bool accepted = handler.AcceptPassword(parts[1]);
    for (int state = 0; state <= 2; ++state) {
        for (int index = -1; index <= 11; ++index)
            handler.PermissionCode(index, state);
    }
    handler.PermissionsVerified();
    if (accepted) {
        TPDFObject* object = store.ParseObject(parts[3]);
        const std::string key = handler.ObjectKey(7, 0);
        handler.DecryptTree(key, object);
        handler.EncryptTree(key, object);
        const std::string sealed = AESEncryptCBC(encryption.FileKey, parts[3]);
        if (AESDecryptCBC(encryption.FileKey, sealed) != parts[3])
            __builtin_trap();
        AESDecryptCBC(encryption.FileKey, parts[3]);
    }

    TSmartPDFCrypt crypt(ReadEncryptionDictionary(parsed->AsDictionary()), std::string(parts[2]),
                         1);
    if (crypt.TryPassword(parts[1]) != accepted)
        __builtin_trap();
    return 0;
}
