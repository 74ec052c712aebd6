#include "SecurityCrypto.h"
#include "SecurityHandler.h"
#include "SecurityInternal.h"

#include "vintrel/reader/PDFObject.h"

#include <stdexcept>
#include <unordered_set>
#include <vector>

namespace vintrel {

namespace {

// How a stream's data is protected: by the document's stream filter, not at all (metadata left
// in the clear, or its own /Identity crypt filter), or by a crypt filter it names itself
// (ISO 32000-1 7.4.10: a first filter /Crypt with /Name in its parameters).
enum class TStreamCrypt { Default, Clear, Named };

TStreamCrypt StreamCryptOf(const TPDFStream* stream, bool encryptMetadata)
{
    const TPDFDictionary* dictionary = stream->Dictionary;
    if (dictionary == nullptr)
        return TStreamCrypt::Clear;
    if (!encryptMetadata && dictionary->GetName("Type") == "Metadata")
        return TStreamCrypt::Clear;
    TPDFObject* filter = dictionary->GetValue("Filter");
    if (filter != nullptr && filter->Kind() == TPDFObjectKind::Array)
        filter = filter->AsArray()->ItemResolved(0);
    if (filter == nullptr || filter->Kind() != TPDFObjectKind::Name ||
        filter->AsName()->Value != "Crypt")
        return TStreamCrypt::Default;
    TPDFObject* parms = dictionary->GetValue("DecodeParms");
    if (parms != nullptr && parms->Kind() == TPDFObjectKind::Array)
        parms = parms->AsArray()->ItemResolved(0);
    const TPDFDictionary* crypt = parms != nullptr ? parms->AsDictionary() : nullptr;
    const std::string name = crypt != nullptr ? crypt->GetName("Name") : "";
    return name.empty() || name == "Identity" ? TStreamCrypt::Clear : TStreamCrypt::Named;
}

// Once its data is decrypted, a stream's own /Crypt filter has nothing left to do: it goes,
// with its parameters, so that the stream reads right where no encryption is (a written file
// without /Encrypt). Only direct entries are changed; a shared filter array stays.
void DropCryptFilter(TPDFStream* stream)
{
    TPDFDictionary* dictionary = stream->Dictionary;
    TPDFObject* filter = dictionary->GetValue("Filter", false);
    TPDFObject* parms = dictionary->GetValue("DecodeParms", false);
    if (filter == nullptr || filter->AsIndRef() != nullptr ||
        (parms != nullptr && parms->AsIndRef() != nullptr))
        return;
    if (TPDFArray* filters = filter->AsArray()) {
        filters->DeleteItem(0);
        if (TPDFArray* list = parms != nullptr ? parms->AsArray() : nullptr) {
            if (list->Count() > 0)
                list->DeleteItem(0);
            if (list->Count() == 0)
                dictionary->DeleteKey("DecodeParms");
        } else if (parms != nullptr) {
            dictionary->DeleteKey("DecodeParms");
        }
        if (filters->Count() == 0)
            dictionary->DeleteKey("Filter");
    } else {
        dictionary->DeleteKey("Filter");
        if (parms != nullptr)
            dictionary->DeleteKey("DecodeParms");
    }
}

// Applies the cipher to every string and stream below the object. An explicit stack and a
// visited set: data-driven nesting cannot overflow the call stack, and a member shared by two
// containers (or a container holding itself) is converted once.
template <typename TCipher>
void ConvertTree(TPDFObject* root, const TPDFEncryption& data, const TCipher& cipher, bool decrypt)
{
    std::vector<TPDFObject*> pending{root};
    std::unordered_set<const TPDFObject*> visited;
    while (!pending.empty()) {
        TPDFObject* object = pending.back();
        pending.pop_back();
        if (object == nullptr || !visited.insert(object).second)
            continue;
        switch (object->Kind()) {
        case TPDFObjectKind::String: {
            TPDFString* text = object->AsString();
            if (!data.StringsInClear)
                text->Value = cipher(text->Value);
            break;
        }
        case TPDFObjectKind::Stream: {
            TPDFStream* stream = object->AsStream();
            // Cross-reference streams are never encrypted (ISO 32000-1 7.5.8.2).
            if (stream->Dictionary != nullptr && stream->Dictionary->GetName("Type") == "XRef")
                break;
            // A named crypt filter of revision 5 or 6 can only be AES-256 with the file key, so
            // it applies also where the document's streams are in the clear (an attachment
            // protected alone). Of revision 4 it is taken as the document's stream filter.
            const TStreamCrypt crypt = StreamCryptOf(stream, data.EncryptMetadata);
            const bool convert = crypt == TStreamCrypt::Default ? !data.StreamsInClear
                                 : crypt == TStreamCrypt::Named
                                     ? !data.StreamsInClear || data.Version == 5
                                     : false;
            if (convert) {
                stream->SetRawData(cipher(stream->RawData));
                if (decrypt && crypt == TStreamCrypt::Named)
                    DropCryptFilter(stream);
            }
            pending.push_back(stream->Dictionary);
            break;
        }
        case TPDFObjectKind::Dictionary:
            for (const auto& entry : object->AsDictionary()->EntryList())
                pending.push_back(entry.Value);
            break;
        case TPDFObjectKind::Array:
            for (TPDFObject* item : object->AsArray()->ItemList())
                pending.push_back(item);
            break;
        default:
            break;
        }
    }
}

} // namespace

std::string AESDecryptCBC(std::string_view key, std::string_view data)
{
    if (key.empty())
        throw std::invalid_argument("AES Decryption with empty key");
    if (data.size() < 16)
        return {};
    std::string plain = AESDecryptBlocks(key, data.substr(0, 16), data.substr(16));
    if (plain.empty())
        return plain;
    const auto padding = static_cast<unsigned char>(plain.back());
    if (padding > plain.size())
        return {};
    plain.resize(plain.size() - padding);
    return plain;
}

std::string AESEncryptCBC(std::string_view key, std::string_view data)
{
    unsigned char iv[16];
    RandomBytes(iv, sizeof iv);
    const std::size_t padding = 16 - data.size() % 16;
    std::string padded(data);
    padded.append(padding, static_cast<char>(padding));
    const std::string_view ivText(reinterpret_cast<const char*>(iv), sizeof iv);
    return std::string(ivText) + AESEncryptBlocks(key, ivText, padded);
}

std::string TPDFSecurityHandler::DecryptBytes(std::string_view key, std::string_view data) const
{
    return FData.UseAES ? AESDecryptCBC(key, data) : RC4Crypt(key, data);
}

std::string TPDFSecurityHandler::EncryptBytes(std::string_view key, std::string_view data) const
{
    return FData.UseAES ? AESEncryptCBC(key, data) : RC4Crypt(key, data);
}

void ConvertTreeOf(const TPDFEncryption& data, std::string_view key, TPDFObject* object,
                   bool encrypt)
{
    if (key.empty())
        return;
    if (encrypt) {
        ConvertTree(
            object, data,
            [&](std::string_view bytes) {
                return data.UseAES ? AESEncryptCBC(key, bytes) : RC4Crypt(key, bytes);
            },
            false);
    } else {
        ConvertTree(
            object, data,
            [&](std::string_view bytes) {
                return data.UseAES ? AESDecryptCBC(key, bytes) : RC4Crypt(key, bytes);
            },
            true);
    }
}

void TPDFSecurityHandler::DecryptTree(std::string_view key, TPDFObject* object) const
{
    ConvertTreeOf(FData, key, object, false);
}

void TPDFSecurityHandler::EncryptTree(std::string_view key, TPDFObject* object) const
{
    ConvertTreeOf(FData, key, object, true);
}

int TPDFSecurityHandler::PermissionCode(int index, int encryptionState)
{
    if (encryptionState == 2)
        return 9;
    if (index < 0 || index > 10)
        return 11;
    if (encryptionState == 0) {
        static constexpr int Unencrypted[11] = {0, 2, 2, 4, 6, 6, 6, 6, 6, 6, 11};
        return Unencrypted[index];
    }
    // Checking passwords here must not disturb the accepted key.
    TPDFEncryption probe = FData;
    TPDFSecurityHandler checker(probe);
    const auto bit = [&](std::uint32_t mask) {
        return (static_cast<std::uint32_t>(FData.P) & mask) != 0;
    };
    const int mode = KeyMode();
    const auto extended = [&](std::uint32_t mask) { return mode >= 1 && bit(mask) ? 6 : 5; };
    switch (index) {
    case 0:
        return 1;
    case 1:
        return checker.CheckUserPassword("") ? 2 : 3;
    case 2: {
        const bool owner =
            checker.CheckOwnerPassword("") ||
            (!FData.AcceptedPassword.empty() &&
             checker.CheckOwnerPassword(std::string_view(FData.AcceptedPassword).substr(1)));
        return owner ? 2 : 3;
    }
    case 3:
        if (!bit(4))
            return 5;
        return mode == 0 || bit(2048) ? 4 : 10;
    case 4:
        return bit(8) ? 6 : 5;
    case 5:
        return bit(16) ? 6 : 5;
    case 6:
        return bit(32) ? 6 : 5;
    case 7:
        return extended(256);
    case 8:
        return extended(512);
    case 9:
        return extended(1024);
    default:
        // 13 is new for AES-256, which the older codes 7, 8 and 12 do not describe.
        return mode == 0 ? 7 : mode == 1 ? 8 : mode == 2 ? 12 : 13;
    }
}

TSmartPDFCrypt::TSmartPDFCrypt(TSmartPDFEncryption encryption, std::string firstID,
                               int encryptionState)
    : FData(std::move(encryption)), FState(encryptionState)
{
    FData.FirstID = std::move(firstID);
    FData.FileKey.clear();
    FData.AcceptedPassword.clear();
}

bool TSmartPDFCrypt::TryPassword(std::string_view password)
{
    return TPDFSecurityHandler(FData).AcceptPassword(password);
}

bool TSmartPDFCrypt::CheckUserPassword(std::string_view password)
{
    return TPDFSecurityHandler(FData).CheckUserPassword(password);
}

bool TSmartPDFCrypt::CheckOwnerPassword(std::string_view password)
{
    return TPDFSecurityHandler(FData).CheckOwnerPassword(password);
}

std::string TSmartPDFCrypt::ObjectKey(std::int32_t objectNumber, std::int32_t generation) const
{
    return ObjectKeyOf(FData, objectNumber, generation);
}

void TSmartPDFCrypt::DecryptTree(std::string_view key, TPDFObject* object) const
{
    ConvertTreeOf(FData, key, object, false);
}

void TSmartPDFCrypt::EncryptTree(std::string_view key, TPDFObject* object) const
{
    ConvertTreeOf(FData, key, object, true);
}

int TSmartPDFCrypt::PermissionCode(int index)
{
    return TPDFSecurityHandler(FData).PermissionCode(index, FState);
}

} // namespace vintrel
