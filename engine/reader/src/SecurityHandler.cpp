/*
 * Implements the read side of the standard security handler. ReadEncryptionDictionary turns an
 * /Encrypt dictionary into a TPDFEncryption record with a chosen key length and cipher, or leaves
 * Version 0 when the combination is not handled. CheckPassword takes the MD5/RC4 path for
 * revisions 2 to 4 and the SHA-2/AES path for revisions 5 and 6, and the handler stores the key it
 * recovers in the shared record. Both legacy checks hash FirstID, so the caller must set it before
 * any password is tried. ObjectKeyOf yields a key only after AcceptPassword has set both
 * AcceptedPassword and FileKey.
 */
#include "SecurityHandler.h"

#include "SecurityCrypto.h"
#include "SecurityInternal.h"
#include "SecurityPassword.h"

#include "vintrel/reader/PDFObject.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace vintrel {

namespace {

// ISO 32000-1 7.6.3.3, Algorithm 2 step a.
constexpr unsigned char PasswordPaddingBytes[32] = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

std::string_view PasswordPadding()
{
    // A view over all 32 raw table bytes; sizeof gives the length, so no terminator is involved.
    return {reinterpret_cast<const char*>(PasswordPaddingBytes), sizeof PasswordPaddingBytes};
}

std::string PadPassword(std::string_view password)
{
    // The result is always 32 bytes: a longer password is cut, and a shorter one is filled from
    // the front of the padding. A 5-byte password takes the first 27 padding bytes, and an empty
    // one gets the whole table.
    std::string padded(password.substr(0, 32));
    padded.append(PasswordPadding().substr(0, 32 - padded.size()));
    return padded;
}

std::string LittleEndian(std::uint32_t value, int bytes)
{
    std::string out;
    // Least significant byte first: 0x01020304 with 4 bytes gives 04 03 02 01. With 3 bytes only
    // the low 24 bits survive.
    for (int k = 0; k < bytes; ++k)
        out += static_cast<char>((value >> (8 * k)) & 0xFF);
    return out;
}

std::string XorKey(std::string_view key, unsigned value)
{
    std::string out(key);
    // Callers pass round counters below 20, so the XOR changes only the low bits of each key byte.
    for (char& c : out)
        c = static_cast<char>(static_cast<unsigned char>(c) ^ value);
    return out;
}

std::optional<double> DirectNumber(const TPDFDictionary* dictionary, std::string_view key)
{
    TPDFObject* value = dictionary->GetValue(key, false);
    if (value == nullptr || value->Kind() != TPDFObjectKind::Numeric)
        return std::nullopt;
    return value->AsNumeric()->Value;
}

std::int32_t DirectInteger(const TPDFDictionary* dictionary, std::string_view key)
{
    const auto value = DirectNumber(dictionary, key);
    // An absent or non-numeric entry gives 0, which callers read as unsupported (/V, /R) or absent
    // (/Length).
    return value ? RoundToInt32(*value) : 0;
}

std::string DirectString(const TPDFDictionary* dictionary, std::string_view key)
{
    TPDFObject* value = dictionary->GetValue(key, false);
    if (value == nullptr || value->Kind() != TPDFObjectKind::String)
        return {};
    return value->AsString()->Value;
}

// /P is a 32-bit pattern; some writers store it unsigned (4294967292 for -4).
std::int32_t PermissionBits(const TPDFDictionary* dictionary)
{
    const auto value = DirectNumber(dictionary, "P");
    // The range test comes before the int64 cast to keep the conversion defined, and NaN fails it
    // too. Example: 4294967292 becomes 0xFFFFFFFC and then -4, while -4 stays -4.
    if (!value || !(*value > -4294967296.0 && *value < 4294967296.0))
        return 0;
    const auto bits = static_cast<std::uint32_t>(static_cast<std::int64_t>(*value));
    return static_cast<std::int32_t>(bits);
}

// A key length in bits from /Length: 40 to 128 in steps of 8; small values are byte counts,
// as many writers put them into crypt filters. 0 when absent.
std::int32_t NormalisedKeyLength(std::int32_t length)
{
    if (length <= 0)
        return 0;
    // Examples: 5 becomes 40 and 16 becomes 128. 17 stays 17, then 17/8*8 is 16, which is clamped
    // to 40. 256 is clamped to 128.
    if (length <= 16)
        length *= 8;
    return std::clamp(length / 8 * 8, 40, 128);
}

std::size_t KeyBytes(const TPDFEncryption& data)
{
    // 40 bits gives 5 bytes, 128 gives 16, and 256 gives 32.
    return static_cast<std::size_t>(data.KeyLength / 8);
}

// ISO 32000-1 Algorithm 2.
std::string LegacyFileKey(const TPDFEncryption& data, std::string_view password)
{
    std::string input = PadPassword(password);
    input += std::string_view(data.O).substr(0, 32);
    // The cast keeps the bit pattern, so -4 is hashed as FC FF FF FF.
    input += LittleEndian(static_cast<std::uint32_t>(data.P), 4);
    input += data.FirstID;
    if (data.Revision >= 4 && !data.EncryptMetadata)
        input += "\xFF\xFF\xFF\xFF";
    std::string digest = MD5Digest(input);
    const std::size_t n = KeyBytes(data);
    // Revision 3 and later rehash the first n bytes 50 times. Revision 2 uses one digest cut to 5
    // bytes, since its KeyLength is always 40.
    if (data.Revision >= 3) {
        for (int round = 0; round < 50; ++round)
            digest = MD5Digest(std::string_view(digest).substr(0, n));
    }
    return digest.substr(0, n);
}

// ISO 32000-1 Algorithms 4 and 5: compares the computed /U with the stored one.
bool LegacyUserKeyMatches(const TPDFEncryption& data, const std::string& key)
{
    // Revision 2 compares all 32 bytes of /U with the padding encrypted under the key.
    if (data.Revision == 2) {
        return data.U.size() >= 32 &&
               RC4Crypt(key, PasswordPadding()) == std::string_view(data.U).substr(0, 32);
    }
    // Later revisions compare only the first 16 bytes of /U. The MD5 of padding plus ID is
    // encrypted once, then 19 more times with the key XORed with 1 to 19.
    if (data.U.size() < 16)
        return false;
    std::string value = RC4Crypt(key, MD5Digest(std::string(PasswordPadding()) + data.FirstID));
    for (unsigned round = 1; round <= 19; ++round)
        value = RC4Crypt(XorKey(key, round), value);
    return value == std::string_view(data.U).substr(0, 16);
}

std::optional<std::string> LegacyUserCheck(const TPDFEncryption& data, std::string_view password)
{
    std::string key = LegacyFileKey(data, password);
    if (LegacyUserKeyMatches(data, key))
        return key;
    return std::nullopt;
}

// ISO 32000-1 Algorithm 7: the owner password decrypts /O to the padded user password.
std::optional<std::string> LegacyOwnerCheck(const TPDFEncryption& data, std::string_view password)
{
    // The owner key is built like the file key, but from the padded owner password alone, without
    // /O, /P or the ID.
    std::string digest = MD5Digest(PadPassword(password));
    const std::size_t n = KeyBytes(data);
    if (data.Revision >= 3) {
        for (int round = 0; round < 50; ++round)
            digest = MD5Digest(std::string_view(digest).substr(0, n));
    }
    const std::string ownerKey = digest.substr(0, n);
    std::string userPassword(std::string_view(data.O).substr(0, 32));
    if (data.Revision == 2) {
        userPassword = RC4Crypt(ownerKey, userPassword);
    } else {
        // This undoes the 20 encryption passes in reverse order, counting down from 19 to 0; XOR
        // with 0 leaves the key unchanged.
        for (unsigned round = 20; round-- > 0;)
            userPassword = RC4Crypt(XorKey(ownerKey, round), userPassword);
    }
    // The decrypted /O is the padded user password, so the user check both confirms it and yields
    // the file key.
    return LegacyUserCheck(data, userPassword);
}

// ISO 32000-2 Algorithm 2.B (revision 6) and the plain SHA-256 of revision 5.
std::string UnicodeHash(const TPDFEncryption& data, std::string_view password,
                        std::string_view salt, std::string_view userData)
{
    std::string k =
        SHA2Digest(256, std::string(password) + std::string(salt) + std::string(userData));
    if (data.Revision == 5)
        return k;
    std::string e;
    // The loop runs at least 64 rounds and stops once the last byte of E (at most 255) is not
    // above round - 32, so after at most 288 rounds.
    for (unsigned round = 0; round < 64 || static_cast<unsigned char>(e.back()) > round - 32;) {
        // K1 is 64 copies of password + K + userData, encrypted with K's first 16 bytes as key and
        // the next 16 as IV. K always has at least 32 bytes, because every SHA-2 digest used here
        // is that long or longer.
        std::string block = std::string(password) + k + std::string(userData);
        std::string k1;
        k1.reserve(block.size() * 64);
        for (int r = 0; r < 64; ++r)
            k1 += block;
        e = AESEncryptBlocks(std::string_view(k).substr(0, 16), std::string_view(k).substr(16, 16),
                             k1);
        // Summing the first 16 bytes mod 3 equals that 128-bit number mod 3, since 256 ≡ 1 (mod
        // 3). Sum 0 mod 3 picks SHA-256, 1 picks SHA-384 and 2 picks SHA-512.
        unsigned sum = 0;
        for (int i = 0; i < 16; ++i)
            sum += static_cast<unsigned char>(e[static_cast<std::size_t>(i)]);
        k = SHA2Digest(sum % 3 == 0 ? 256 : sum % 3 == 1 ? 384 : 512, e);
        ++round;
    }
    // The last K may be 48 or 64 bytes; only its first 32 are the hash.
    return k.substr(0, 32);
}

bool UnicodeDataComplete(const TPDFEncryption& data)
{
    // /U and /O each hold a 32-byte hash, an 8-byte validation salt and an 8-byte key salt; /UE
    // and /OE hold the 32-byte wrapped file key.
    return data.U.size() >= 48 && data.O.size() >= 48 && data.UE.size() >= 32 &&
           data.OE.size() >= 32;
}

// ISO 32000-2 Algorithms 2.A, 11 and 12.
std::optional<std::string> UnicodeCheck(const TPDFEncryption& data, std::string_view password,
                                        bool owner)
{
    if (!UnicodeDataComplete(data))
        return std::nullopt;
    // The owner hash also covers all 48 bytes of /U; the user hash has no extra data.
    const std::string_view entry = owner ? std::string_view(data.O) : std::string_view(data.U);
    const std::string_view userData = owner ? std::string_view(data.U).substr(0, 48) : "";
    // Hashing with the validation salt (bytes 32 to 39) must reproduce the first 32 bytes, or the
    // password is wrong.
    if (UnicodeHash(data, password, entry.substr(32, 8), userData) != entry.substr(0, 32))
        return std::nullopt;
    // The key salt (bytes 40 to 47) gives the intermediate key, which decrypts /OE or /UE with a
    // zero IV into the file key.
    const std::string intermediate = UnicodeHash(data, password, entry.substr(40, 8), userData);
    const std::string_view wrapped = owner ? std::string_view(data.OE) : std::string_view(data.UE);
    return AESDecryptBlocks(intermediate, std::string(16, '\0'), wrapped.substr(0, 32));
}

std::optional<std::string> CheckPassword(const TPDFEncryption& data, std::string_view password,
                                         bool owner)
{
    // Version 0 marks a dictionary that ReadEncryptionDictionary rejected, so no password can
    // match.
    if (data.Version == 0)
        return std::nullopt;
    if (data.Revision >= 5) {
        const std::optional<std::string> prepared = UnicodePasswordBytes(password);
        if (!prepared)
            return std::nullopt;
        if (auto key = UnicodeCheck(data, *prepared, owner))
            return key;
        // This retry runs only when preparation changed the bytes, so a password stored without
        // SASLprep also matches. Invalid UTF-8 is already passed raw and cut to 127, so it is not
        // tried twice.
        if (*prepared != password.substr(0, 127))
            return UnicodeCheck(data, password.substr(0, 127), owner);
        return std::nullopt;
    }
    // Candidates are the PDFDocEncoding bytes, then the raw UTF-8 when it differs; the first one
    // that matches wins.
    for (const std::string& bytes : LegacyPasswordBytes(password)) {
        if (auto key = owner ? LegacyOwnerCheck(data, bytes) : LegacyUserCheck(data, bytes))
            return key;
    }
    return std::nullopt;
}

// The crypt filter that streams and strings use. /Identity (or no name) stores that kind of
// data in the clear and takes no part; the others must name the same filter. found is false
// when they name two different filters or one that /CF lacks.
const TPDFDictionary* CommonCryptFilter(const TPDFDictionary* encrypt, bool& found)
{
    std::string name;
    found = true;
    // Example: /StmF /StdCF with /StrF /Identity gives StdCF with found true. /StmF /A with /StrF
    // /B sets found false and leaves name as B.
    for (const char* key : {"StmF", "StrF"}) {
        const std::string value = encrypt->GetName(key);
        if (value.empty() || value == "Identity")
            continue;
        if (!name.empty() && name != value)
            found = false;
        name = value;
    }
    // When both are /Identity or absent, the result is nullptr with found still true.
    if (name.empty())
        return nullptr;
    const TPDFDictionary* filters = encrypt->GetDictionary("CF");
    const TPDFDictionary* filter = filters != nullptr ? filters->GetDictionary(name) : nullptr;
    if (filter == nullptr)
        found = false;
    return filter;
}

bool IsIdentityFilter(const TPDFDictionary* encrypt, std::string_view key)
{
    const std::string name = encrypt->GetName(key);
    return name.empty() || name == "Identity";
}

} // namespace

TPDFEncryption ReadEncryptionDictionary(const TPDFDictionary* encrypt)
{
    TPDFEncryption data;
    // Any other /Filter, or no dictionary at all, leaves Version 0.
    if (encrypt == nullptr || encrypt->GetName("Filter") != "Standard")
        return data;
    const std::int32_t version = DirectInteger(encrypt, "V");
    const std::int32_t revision = DirectInteger(encrypt, "R");
    const std::int32_t length = NormalisedKeyLength(DirectInteger(encrypt, "Length"));
    std::int32_t keyLength = 0;
    bool useAES = false;
    if ((version == 1 || version == 2) && (revision == 2 || revision == 3)) {
        // Revision 2 keys are always 5 bytes (ISO 32000-1 Algorithm 2 step f); /Length defaults
        // to 40 bits.
        keyLength = version == 1 || revision == 2 || length == 0 ? 40 : length;
    } else if (version == 4 && revision == 4) {
        bool found = false;
        const TPDFDictionary* filter = CommonCryptFilter(encrypt, found);
        // A /CFM other than V2 or AESV2 matches no branch below, and neither does found being
        // false, so keyLength stays 0 and the dictionary is unhandled.
        const std::string method = filter != nullptr ? filter->GetName("CFM") : "";
        if (found && filter == nullptr) {
            // Everything in the clear: the password still checks with the RC4 key of /Length.
            keyLength = length != 0 ? length : 128;
        } else if (!found) {
        } else if (method == "AESV2") {
            // AESV2 always uses a 128-bit key, whatever /Length says.
            useAES = true;
            keyLength = 128;
        } else if (method == "V2") {
            const std::int32_t filterLength = NormalisedKeyLength(DirectInteger(filter, "Length"));
            // The filter's own /Length wins, then the top-level /Length, then 128.
            keyLength = filterLength != 0 ? filterLength : length != 0 ? length : 128;
        }
    } else if (version == 5 && (revision == 5 || revision == 6)) {
        bool found = false;
        const TPDFDictionary* filter = CommonCryptFilter(encrypt, found);
        // Revisions 5 and 6 need an AESV3 filter or everything in the clear; the key is always 256
        // bits (32 bytes).
        if (found && (filter == nullptr || filter->GetName("CFM") == "AESV3")) {
            useAES = true;
            keyLength = 256;
        }
    }
    // An unhandled dictionary returns with every field at its default, including Version 0.
    if (keyLength == 0)
        return data;
    data.Version = version;
    data.Revision = revision;
    data.KeyLength = keyLength;
    data.UseAES = useAES;
    // Below version 4 there are no crypt filters, so both clear flags keep their defaults.
    if (version >= 4) {
        data.StreamsInClear = IsIdentityFilter(encrypt, "StmF");
        data.StringsInClear = IsIdentityFilter(encrypt, "StrF");
    }
    data.P = PermissionBits(encrypt);
    data.O = DirectString(encrypt, "O");
    data.U = DirectString(encrypt, "U");
    data.OE = DirectString(encrypt, "OE");
    data.UE = DirectString(encrypt, "UE");
    data.Perms = DirectString(encrypt, "Perms");
    TPDFObject* encryptMetadata = encrypt->GetValue("EncryptMetadata");
    // Only an explicit boolean false turns metadata encryption off; a missing or non-boolean entry
    // counts as true.
    data.EncryptMetadata = encryptMetadata == nullptr ||
                           encryptMetadata->Kind() != TPDFObjectKind::Boolean ||
                           encryptMetadata->AsBoolean()->Value;
    return data;
}

std::string FirstIDString(const TPDFDictionary* trailer)
{
    // A null trailer, a missing /ID or a non-string first element all give an empty string.
    const TPDFArray* ids = trailer != nullptr ? trailer->GetArray("ID") : nullptr;
    TPDFObject* first = ids != nullptr ? ids->ItemResolved(0) : nullptr;
    if (first == nullptr || first->Kind() != TPDFObjectKind::String)
        return {};
    return first->AsString()->Value;
}

int EncryptionKeyMode(const TPDFEncryption& encryption) noexcept
{
    // Example: /V 2 /R 3 with /Length 128 uses RC4 at 128 bits, which gives mode 1.
    if (encryption.Version == 5)
        return 3;
    if (encryption.UseAES)
        return 2;
    return encryption.KeyLength == 40 ? 0 : 1;
}

bool TPDFSecurityHandler::CheckUserPassword(std::string_view password)
{
    // FileKey changes only on success; a failed check keeps any earlier key.
    auto key = CheckPassword(FData, password, false);
    if (key)
        FData.FileKey = std::move(*key);
    return key.has_value();
}

bool TPDFSecurityHandler::CheckOwnerPassword(std::string_view password)
{
    auto key = CheckPassword(FData, password, true);
    if (key)
        FData.FileKey = std::move(*key);
    return key.has_value();
}

bool TPDFSecurityHandler::AcceptPassword(std::string_view password)
{
    // The owner check runs only when the user check fails; either one sets FileKey.
    if (CheckUserPassword(password) || CheckOwnerPassword(password)) {
        // The "!" prefix keeps AcceptedPassword non-empty even for an accepted empty password,
        // which HasKey and ObjectKeyOf depend on.
        FData.AcceptedPassword.assign(1, '!');
        FData.AcceptedPassword.append(password);
        return true;
    }
    // After a wrong password both fields are empty, so ObjectKeyOf returns nothing.
    FData.AcceptedPassword.clear();
    FData.FileKey.clear();
    return false;
}

std::string ObjectKeyOf(const TPDFEncryption& data, std::int32_t objectNumber,
                        std::int32_t generation)
{
    if (data.AcceptedPassword.empty() || data.FileKey.empty())
        return {};
    // Revisions 5 and 6 use the file key for every object (ISO 32000-2 7.6.3.2).
    if (data.Version == 5)
        return data.FileKey;
    // The hash input is the file key, the low 3 bytes of the object number, the low 2 bytes of the
    // generation (both little-endian), and "sAlT" for AES.
    std::string input = data.FileKey;
    input += LittleEndian(static_cast<std::uint32_t>(objectNumber), 3);
    input += LittleEndian(static_cast<std::uint32_t>(generation), 2);
    if (data.UseAES)
        input += "sAlT";
    // The key is n + 5 bytes capped at 16: a 5-byte file key gives 10 bytes, and a 16-byte one
    // gives 16.
    return MD5Digest(input).substr(0, std::min<std::size_t>(data.FileKey.size() + 5, 16));
}

std::string TPDFSecurityHandler::ObjectKey(std::int32_t objectNumber, std::int32_t generation) const
{
    return ObjectKeyOf(FData, objectNumber, generation);
}

bool TPDFSecurityHandler::PermissionsVerified() const
{
    // This needs the 32-byte key of version 5 and at least one 16-byte block of /Perms.
    if (FData.Version != 5 || FData.FileKey.size() != 32 || FData.Perms.size() < 16)
        return false;
    // The single decrypted block must carry "adb" at bytes 9 to 11 and /P as 4 little-endian bytes
    // at the start.
    const std::string plain =
        AESDecryptBlocks(FData.FileKey, "", std::string_view(FData.Perms).substr(0, 16));
    return plain.size() == 16 && plain.compare(9, 3, "adb") == 0 &&
           plain.substr(0, 4) == LittleEndian(static_cast<std::uint32_t>(FData.P), 4);
}

} // namespace vintrel
