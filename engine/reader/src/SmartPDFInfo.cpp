/*
 * Gathers facts about a file opened by the on-demand reader: its encryption state, catalog, page
 * count, form field count, Info text and usage rights. The constructor reads the /Encrypt
 * dictionary, builds the crypt object from it and the first /ID, tries the given password, then
 * reads the catalog and form facts. SetPassword tries again and rereads the catalog facts, since a
 * catalog or page tree held in an encrypted object stream is readable only after a key is
 * accepted. The reader's object-stream hook calls back into this object, so the destructor clears
 * it.
 */
#include "vintrel/reader/SmartPDFInfo.h"

#include "Reconstruct.h"
#include "SecurityHandler.h"

#include "vintrel/reader/PageTree.h"
#include "vintrel/reader/SmartPDFReader.h"

#include <algorithm>

namespace vintrel {

namespace {

// The first /ID string, only from a direct array whose first item is a string.
std::string DirectFirstID(const TPDFDictionary* trailer)
{
    // GetValue with false leaves an indirect /ID as a reference, which gives no array here and so
    // an empty first ID.
    TPDFObject* ids = trailer != nullptr ? trailer->GetValue("ID", false) : nullptr;
    TPDFArray* array = ids != nullptr ? ids->AsArray() : nullptr;
    TPDFObject* first = array != nullptr ? array->Items(0) : nullptr;
    if (first == nullptr || first->Kind() != TPDFObjectKind::String)
        return {};
    return first->AsString()->Value;
}

} // namespace

TSmartPDFInfo::TSmartPDFInfo(TSmartPDFReader& reader, std::string_view password)
    : Reader(reader), Version(reader.Version)
{
    // Object streams of an encrypted file wait for an accepted key (ISO 32000-1 7.6.1: the
    // stream is encrypted as a whole, with generation 0).
    Reader.OnDecryptObjectStream = [this](std::int32_t number, TPDFStream* stream) {
        // Returning false leaves the stream as read; the hook decrypts only for a versioned
        // encrypted file with an accepted password, using the key of the stream's object number
        // and generation 0.
        if (EncryptionState != EncryptedWithVersion || FCrypt == nullptr ||
            !FCrypt->PasswordAccepted())
            return false;
        FCrypt->DecryptTree(FCrypt->ObjectKey(number, 0), stream);
        return true;
    };
    TSmartPDFEncryption encryption;
    if (TPDFDictionary* encrypt = Reader.FindTrailerDictionary("Encrypt")) {
        encryption = ReadEncryptionDictionary(encrypt);
        TPDFObject* v = encrypt->GetValue("V", false);
        // A /V that is absent, not a number or 0 marks the file EncryptedWithoutVersion: no
        // password is then tried and ReadInfoText never decrypts.
        const bool versioned = v != nullptr && v->Kind() == TPDFObjectKind::Numeric &&
                               static_cast<TPDFNumeric*>(v)->Value != 0;
        EncryptionState = versioned ? EncryptedWithVersion : EncryptedWithoutVersion;
    }
    // The crypt object is made for unencrypted files too, from an empty encryption, so the later
    // calls use FCrypt without a null check.
    FCrypt = std::make_unique<TSmartPDFCrypt>(std::move(encryption), DirectFirstID(Reader.Trailer),
                                              EncryptionState);
    // The result is not kept; later calls ask PasswordAccepted instead.
    if (EncryptionState == EncryptedWithVersion)
        FCrypt->TryPassword(password);
    ReadCatalogFacts();
    ReadFormFacts();
}

TSmartPDFInfo::~TSmartPDFInfo()
{
    Reader.OnDecryptObjectStream = nullptr;
}

bool TSmartPDFInfo::CheckPassword(std::string_view password)
{
    return FCrypt->CheckUserPassword(password) || FCrypt->CheckOwnerPassword(password);
}

void TSmartPDFInfo::SetPassword(std::string_view password)
{
    // The text is stored even when it is not accepted, so OwnerPasswordGiven can check it later.
    Password = std::string(password);
    if (EncryptionState == EncryptedWithVersion)
        FCrypt->TryPassword(password);
    ReadCatalogFacts();
}

bool TSmartPDFInfo::OwnerPasswordGiven()
{
    return EncryptionState == EncryptedWithVersion && FCrypt->CheckOwnerPassword(Password);
}

void TSmartPDFInfo::ReadCatalogFacts()
{
    if (Reader.Trailer == nullptr)
        return;
    CatalogReference = Reader.FindTrailerReference("Root");
    Catalog = Reader.FindTrailerDictionary("Root");
    InfoReference = Reader.FindTrailerReference("Info");
    Info = Reader.FindTrailerDictionary("Info");
    // A page needs an object of its own: the recorded objects bound the walk.
    const auto objects = static_cast<std::int64_t>(Reader.InUseEntryCount());
    auto setTotal = [&](std::int64_t count) {
        // Example: with 10 in-use entries, a walk that finds 50 leaves reports 10 pages, and a
        // negative count reports 0.
        PageTotal = static_cast<std::int32_t>(std::clamp<std::int64_t>(count, 0, objects));
    };
    // A rebuilt file without a page tree that can be walked numbers its page objects, as the
    // full loader does.
    auto scannedPages = [&] {
        if (Reader.Reconstructed)
            setTotal(static_cast<std::int64_t>(Reader.ScannedPageObjectNumbers().size()));
    };
    if (Catalog == nullptr) {
        scannedPages();
        return;
    }
    TPDFObject* pages = Catalog->GetValue("Pages", false);
    PagesReference = pages != nullptr ? pages->AsIndRef() : nullptr;
    TPDFObject* root = Reader.Store.ResolveObject(pages);
    PagesRoot = root != nullptr ? root->AsDictionary() : nullptr;
    if (PagesRoot == nullptr) {
        scannedPages();
        return;
    }
    // The count both readers give: the pages a walk of the tree finds, whatever /Count says.
    const TPageLeaves leaves = CollectPageLeaves(PagesRoot, static_cast<std::size_t>(objects) + 1);
    // Only a rebuilt file falls back to its scanned page objects; a file read from its sections
    // keeps an empty walk's count of 0.
    if (leaves.Pages.empty() && Reader.Reconstructed) {
        scannedPages();
        return;
    }
    setTotal(static_cast<std::int64_t>(leaves.Pages.size()));
}

void TSmartPDFInfo::ReadFormFacts()
{
    if (Catalog == nullptr)
        return;
    AcroForm = Catalog->GetDictionary("AcroForm");
    if (AcroForm == nullptr)
        return;
    if (TPDFArray* fields = AcroForm->GetArray("Fields"))
        FieldCount = fields->Count();
}

std::string TSmartPDFInfo::ReadInfoText(std::string_view key)
{
    if (Info == nullptr)
        return {};
    TPDFObject* value = Info->GetValue(key, false);
    if (value == nullptr)
        return {};
    const TPDFIndRef* owner = InfoReference;
    // A value that is itself a reference is decrypted with its own object's key, not with the Info
    // dictionary's key.
    if (const TPDFIndRef* ref = value->AsIndRef()) {
        owner = ref;
        value = Reader.ReadObject(ref->RefObjectNumber);
        if (value == nullptr)
            return {};
    }
    TPDFString* text = value->AsString();
    TPDFStream* stream = value->AsStream();
    if (text == nullptr && stream == nullptr)
        return {};
    // An object inside an object stream came out of data already decrypted as a whole, so its
    // strings are used as read.
    const bool decrypt = EncryptionState == EncryptedWithVersion && owner != nullptr &&
                         !Reader.IsCompressed(owner->RefObjectNumber) && FCrypt->PasswordAccepted();
    if (!decrypt)
        return PDFTextToUTF8(text != nullptr ? text->Value : stream->GetDecodedData());
    // A copy is decrypted, so the cached object stays as it was read.
    TPDFStructure scratch;
    TPDFObject* copy = nullptr;
    if (text != nullptr) {
        copy = scratch.NewString(text->Value, text->IsHex);
    } else {
        // Saving and reparsing the dictionary gives the scratch structure its own copy, so a crypt
        // filter dropped during decryption changes only the copy.
        TPDFDictionary* dict =
            scratch.ParseObject(stream->Dictionary->SaveToString())->AsDictionary();
        copy = scratch.NewStream(dict, stream->RawData);
    }
    FCrypt->DecryptTree(FCrypt->ObjectKey(owner->RefObjectNumber, owner->RefGenerationNumber),
                        copy);
    if (TPDFString* plain = copy->AsString())
        return PDFTextToUTF8(plain->Value);
    return PDFTextToUTF8(copy->AsStream()->GetDecodedData());
}

int TSmartPDFInfo::PermissionCode(int index)
{
    return FCrypt->PermissionCode(index);
}

TPDFDictionary* TSmartPDFInfo::UsageRights()
{
    if (Catalog == nullptr)
        return nullptr;
    TPDFDictionary* perms = Catalog->GetDictionary("Perms");
    return perms != nullptr ? perms->GetDictionary("UR3") : nullptr;
}

bool TSmartPDFInfo::HasUsageRights()
{
    return UsageRights() != nullptr;
}

std::string TSmartPDFInfo::UsageRightsName()
{
    TPDFDictionary* rights = UsageRights();
    // Here the value is resolved through a reference; a name that is not a string gives an empty
    // result.
    TPDFObject* name = rights != nullptr ? rights->GetValue("Name", true) : nullptr;
    if (name == nullptr || name->AsString() == nullptr)
        return {};
    return PDFTextToUTF8(name->AsString()->Value);
}

} // namespace vintrel
