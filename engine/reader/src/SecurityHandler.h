// The standard security handler (ISO 32000-1 7.6.3, ISO 32000-2 7.6.4): reading /Encrypt,
// password checks, file and object keys, and decrypting or encrypting the strings and streams
// of objects with RC4, AES-128 or AES-256.
#pragma once

#include "vintrel/reader/PDFEncryption.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vintrel {

class TPDFObject;
class TPDFDictionary;
class TPDFDocument;
class TPDFIndObj;

// RC4; encrypting and decrypting are the same operation.
std::string RC4Crypt(std::string_view key, std::string_view data);
// AES in CBC mode with the initialisation vector in front of the data (ISO 32000-1 7.6.2).
// Keys of 16 or 32 bytes. Decrypting drops a trailing partial block and removes the padding
// that the last byte names (a count beyond the data leaves nothing); data shorter than one block
// gives nothing. An empty key throws std::invalid_argument ("AES Decryption with empty key").
std::string AESDecryptCBC(std::string_view key, std::string_view data);
// Pads with 1 to 16 bytes and puts a fresh random initialisation vector in front.
std::string AESEncryptCBC(std::string_view key, std::string_view data);

// Reads an /Encrypt dictionary of the standard handler. Handled combinations: /V 1 or 2 with
// /R 2 or 3 (RC4), /V 4 /R 4 with one crypt filter for streams and strings whose /CFM is /V2 or
// /AESV2, /V 5 with /R 5 or 6 and /CFM /AESV3. Anything else gives Version 0 (no password is
// ever accepted). FirstID and EncryptObjectNumber are left for the caller.
TPDFEncryption ReadEncryptionDictionary(const TPDFDictionary* encrypt);
// The first string of a trailer's /ID, or empty.
std::string FirstIDString(const TPDFDictionary* trailer);

// Key modes of the access codes: 0 RC4 40-bit, 1 RC4 longer keys, 2 AES-128, 3 AES-256.
int EncryptionKeyMode(const TPDFEncryption& encryption) noexcept;

// Works on one document's encryption data, which holds all state (file key, accepted password);
// cheap to create for each use.
class TPDFSecurityHandler
{
public:
    explicit TPDFSecurityHandler(TPDFEncryption& data) noexcept : FData(data) {}

    bool IsHandled() const noexcept { return FData.Version != 0; }
    int KeyMode() const noexcept { return EncryptionKeyMode(FData); }

    // Passwords come as UTF-8 text. Revisions 2 to 4 try its PDFDocEncoding bytes (when every
    // character has one), then the UTF-8 bytes; revisions 5 and 6 use SASLprep'd UTF-8. A
    // successful check sets FileKey; a failed one changes nothing.
    bool CheckUserPassword(std::string_view password);
    bool CheckOwnerPassword(std::string_view password);
    // User check, then owner check. On success AcceptedPassword becomes "!" + password; on
    // failure AcceptedPassword and FileKey are emptied.
    bool AcceptPassword(std::string_view password);
    bool HasKey() const noexcept
    {
        return !FData.AcceptedPassword.empty() && !FData.FileKey.empty();
    }

    // Empty without an accepted key.
    std::string ObjectKey(std::int32_t objectNumber, std::int32_t generation) const;
    std::string DecryptBytes(std::string_view key, std::string_view data) const;
    std::string EncryptBytes(std::string_view key, std::string_view data) const;
    // Decrypts every string and stream below the object (dictionaries, arrays, stream
    // dictionaries; shared members once). Cross-reference streams are left alone, as are the
    // data of metadata streams under /EncryptMetadata false and of streams whose own /Crypt
    // filter is /Identity (ISO 32000-1 7.6.1, 7.6.5).
    void DecryptTree(std::string_view key, TPDFObject* object) const;
    void EncryptTree(std::string_view key, TPDFObject* object) const;

    // Revision 6 (and 5): whether /Perms decrypts under the file key to the /P value and the
    // "adb" marker (ISO 32000-2 Algorithm 13). Informational, like the permission bits.
    bool PermissionsVerified() const;

    // Access code 0..10 for the facts list; state as EncryptionState (0, 1, 2).
    int PermissionCode(int index, int encryptionState);

private:
    TPDFEncryption& FData;
};

// The handler of the on-demand reader: owns its encryption data.
using TSmartPDFEncryption = TPDFEncryption;

class TSmartPDFCrypt
{
public:
    // The state counts any nonzero /V as encrypted (1), a missing or zero /V as 2.
    TSmartPDFCrypt(TSmartPDFEncryption encryption, std::string firstID, int encryptionState);

    bool TryPassword(std::string_view password);
    bool CheckUserPassword(std::string_view password);
    bool CheckOwnerPassword(std::string_view password);
    bool PasswordAccepted() const noexcept { return !FData.AcceptedPassword.empty(); }
    int EncryptionState() const noexcept { return FState; }
    // Keys of the password that TryPassword last accepted.
    std::string ObjectKey(std::int32_t objectNumber, std::int32_t generation) const;
    void DecryptTree(std::string_view key, TPDFObject* object) const;
    void EncryptTree(std::string_view key, TPDFObject* object) const;
    int PermissionCode(int index);
    const TSmartPDFEncryption& Encryption() const noexcept { return FData; }

private:
    TSmartPDFEncryption FData;
    int FState;
};

// Document level, for an encrypted document whose password has been accepted:
// decrypts the object and every object reachable from it through references that is not yet
// decrypted (the page tree calls it for a page). Returns false when there is no key.
bool DecryptObjectGraph(TPDFDocument& document, std::int32_t objectNumber);
// The reverse of TPDFDocument::DecryptObject, for writing a still encrypted document.
void EncryptObject(TPDFDocument& document, TPDFIndObj* indObj);

} // namespace vintrel
