// Encryption data of a document read from its /Encrypt dictionary, and the key state of the
// last password check.
#pragma once

#include <cstdint>
#include <string>

namespace vintrel {

class TPDFEncryption
{
public:
    std::int32_t KeyLength = 40;
    std::int32_t Revision = 0; // /R of a handled combination, else 0
    std::int32_t Version = 0;  // /V of a handled combination, else 0
    std::string O;
    std::string U;
    std::string OE; // revisions 5 and 6
    std::string UE;
    std::string Perms;
    std::int32_t P = 0;
    bool UseAES = false;
    bool EncryptMetadata = true;
    // /StmF or /StrF /Identity (ISO 32000-1 7.6.5): that kind of data is stored in the clear.
    bool StreamsInClear = false;
    bool StringsInClear = false;
    std::string FirstID;
    std::int32_t EncryptObjectNumber = 0; // the /Encrypt dictionary's own object, never decrypted

    std::string FileKey;
    // Empty, or "!" and the accepted password, so an accepted empty password differs from none.
    std::string AcceptedPassword;
};

} // namespace vintrel
