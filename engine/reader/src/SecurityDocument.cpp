// The document's side of the standard security handler: reading /Encrypt from the trailer,
// accepting a password, and decrypting objects one by one, by graph, or all at once.
#include "SecurityHandler.h"

#include "vintrel/reader/PDFDocument.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace vintrel {

namespace {

bool HasAcceptedKey(const TPDFEncryption* encryption) noexcept
{
    return encryption != nullptr && encryption->Version != 0 &&
           !encryption->AcceptedPassword.empty() && !encryption->FileKey.empty();
}

// Calls found(number) for every reference below the object. An explicit stack and a visited
// set bound the walk by the size of the object's tree.
template <typename TFound> void ForEachReference(TPDFObject* root, const TFound& found)
{
    std::vector<TPDFObject*> pending{root};
    std::unordered_set<const TPDFObject*> visited;
    while (!pending.empty()) {
        TPDFObject* object = pending.back();
        pending.pop_back();
        if (object == nullptr || !visited.insert(object).second)
            continue;
        switch (object->Kind()) {
        case TPDFObjectKind::IndRef:
            found(object->AsIndRef()->RefObjectNumber);
            break;
        case TPDFObjectKind::Stream:
            pending.push_back(object->AsStream()->Dictionary);
            break;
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

void TPDFDocument::ReadEncryption()
{
    FEncryptionRead = true;
    FEncryption.reset();
    if (Trailer == nullptr)
        return;
    TPDFObject* value = Trailer->GetValue("Encrypt", false);
    if (value == nullptr)
        return;
    // The document counts as encrypted as soon as the key is there, whatever its value.
    auto encryption = std::make_unique<TPDFEncryption>();
    std::int32_t encryptNumber = 0;
    if (value->Kind() == TPDFObjectKind::IndRef) {
        encryptNumber = value->AsIndRef()->RefObjectNumber;
        value = Store.ResolveObject(value);
    }
    if (value != nullptr && value->Kind() == TPDFObjectKind::Dictionary)
        *encryption = ReadEncryptionDictionary(value->AsDictionary());
    encryption->FirstID = FirstIDString(Trailer);
    encryption->EncryptObjectNumber = encryptNumber;
    FEncryption = std::move(encryption);
}

int TPDFDocument::EncryptionState()
{
    if (!FEncryptionRead)
        ReadEncryption();
    if (FEncryption == nullptr)
        return 0;
    return FEncryption->Version != 0 ? 1 : 2;
}

bool TPDFDocument::AcceptPassword(std::string_view password)
{
    if (EncryptionState() == 0)
        return password.empty();
    if (!TPDFSecurityHandler(*FEncryption).AcceptPassword(password))
        return false;
    // Objects loaded before the key was known (the catalog and page tree during opening) are
    // decrypted now; objects loaded from here on are decrypted as they load.
    for (std::size_t i = 0; i < IndirectObjects.size(); ++i) {
        TPDFIndObj* indObj = IndirectObjects[i].get();
        if (indObj->Loaded)
            DecryptObject(indObj);
    }
    return true;
}

void TPDFDocument::DecryptObject(TPDFIndObj* indObj)
{
    if (indObj == nullptr || indObj->Decrypted || !HasAcceptedKey(FEncryption.get()))
        return;
    TPDFObject* object = indObj->Loaded ? indObj->Object : GetObject(indObj);
    // Loading with a known key decrypts the object already.
    if (indObj->Decrypted)
        return;
    indObj->Decrypted = true;
    if (object == nullptr || indObj->ObjectNumber == FEncryption->EncryptObjectNumber)
        return;
    TPDFSecurityHandler handler(*FEncryption);
    handler.DecryptTree(handler.ObjectKey(indObj->ObjectNumber, indObj->GenerationNumber), object);
    // An object stream decoded while its data was still encrypted must be decoded again.
    if (TPDFStream* stream = object->AsStream(); stream != nullptr)
        stream->LinkedObject = nullptr;
}

void TPDFDocument::DecryptAll()
{
    if (!HasAcceptedKey(FEncryption.get()))
        return;
    for (std::size_t i = 0; i < IndirectObjects.size(); ++i) {
        TPDFIndObj* indObj = IndirectObjects[i].get();
        if (!indObj->Compressed)
            DecryptObject(indObj);
    }
}

bool TPDFDocument::RemoveEncryption()
{
    if (EncryptionState() != 1 || FEncryption->AcceptedPassword.empty())
        return false;
    TPDFSecurityHandler handler(*FEncryption);
    const std::string password = FEncryption->AcceptedPassword.substr(1);
    if (!handler.CheckUserPassword(password) && !handler.CheckOwnerPassword(password))
        return false;
    DecryptAll();
    TPDFObject* value = Trailer->GetValue("Encrypt", false);
    Trailer->RemoveKey("Encrypt");
    if (value != nullptr && value->Kind() == TPDFObjectKind::IndRef) {
        const std::int32_t number = value->AsIndRef()->RefObjectNumber;
        Store.DeleteObject(value);
        const auto found =
            std::find_if(IndirectObjects.begin(), IndirectObjects.end(),
                         [&](const auto& indObj) { return indObj->ObjectNumber == number; });
        if (found != IndirectObjects.end() && (*found)->Object != nullptr &&
            (*found)->Object->Kind() == TPDFObjectKind::Dictionary) {
            IndirectObjects.erase(found);
            RebuildSortedIndex();
        }
    }
    FEncryption.reset();
    FEncryptionRead = false;
    return true;
}

bool DecryptObjectGraph(TPDFDocument& document, std::int32_t objectNumber)
{
    if (document.EncryptionState() != 1 || !HasAcceptedKey(document.Encryption()))
        return false;
    std::vector<std::int32_t> pending{objectNumber};
    std::unordered_set<std::int32_t> queued{objectNumber};
    // Each object number is queued once, so the walk ends after at most as many steps as the
    // document has objects, reference cycles included. Objects already decrypted (or stored in
    // object streams) are still walked through: what they refer to may not be.
    while (!pending.empty()) {
        const std::int32_t number = pending.back();
        pending.pop_back();
        TPDFIndObj* indObj = document.FindIndirectObject(number);
        if (indObj == nullptr)
            continue;
        TPDFObject* object = document.GetObject(indObj);
        document.DecryptObject(indObj);
        ForEachReference(object, [&](std::int32_t reference) {
            if (queued.insert(reference).second)
                pending.push_back(reference);
        });
    }
    return true;
}

void EncryptObject(TPDFDocument& document, TPDFIndObj* indObj)
{
    TPDFEncryption* encryption = document.Encryption();
    if (indObj == nullptr || !indObj->Decrypted || indObj->Compressed || !indObj->Loaded ||
        indObj->Object == nullptr || !HasAcceptedKey(encryption) ||
        indObj->ObjectNumber == encryption->EncryptObjectNumber)
        return;
    TPDFSecurityHandler handler(*encryption);
    handler.EncryptTree(handler.ObjectKey(indObj->ObjectNumber, indObj->GenerationNumber),
                        indObj->Object);
    indObj->Decrypted = false;
}

} // namespace vintrel
