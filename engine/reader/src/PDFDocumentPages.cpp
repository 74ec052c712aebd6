// Document-level questions: catalog, information dictionary, page totals, the blank document.
#include "SecurityCrypto.h"
#include "vintrel/reader/PDFDocument.h"
#include "vintrel/reader/PageTree.h"

#include <chrono>

namespace vintrel {

// Returns the trailer's /Root when it resolves to a dictionary. Otherwise it makes a new catalog
// with /Type /Catalog as an indirect object and points /Root at it with generation 0. This
// replaces a /Root that is missing or is not a dictionary, so the result is never null.
TPDFDictionary* TPDFDocument::GetCatalog()
{
    if (TPDFDictionary* catalog = Trailer->GetDictionary("Root"))
        return catalog;
    TPDFDictionary* catalog = Store.NewDictionary();
    catalog->SetValue("Type", Store.NewName("Catalog"));
    TPDFIndObj* added = NewIndirectObject(catalog);
    Trailer->SetValue("Root", Store.NewReference(added->ObjectNumber, 0));
    return catalog;
}

TPDFDictionary* TPDFDocument::GetPagesRoot()
{
    TPDFDictionary* catalog = Catalog();
    return catalog != nullptr ? catalog->GetDictionary("Pages") : nullptr;
}

TPDFDictionary* TPDFDocument::GetInfo()
{
    // Same pattern as the catalog: if there is no /Info dictionary, an empty one becomes a new
    // indirect object and the trailer refers to it.
    if (TPDFDictionary* info = Trailer->GetDictionary("Info"))
        return info;
    TPDFDictionary* info = Store.NewDictionary();
    TPDFIndObj* added = NewIndirectObject(info);
    Trailer->SetValue("Info", Store.NewReference(added->ObjectNumber, 0));
    return info;
}

void TPDFDocument::SetInfoText(std::string_view key, std::string_view utf8)
{
    // Does nothing when the trailer has an /Encrypt entry, because EncryptionState then reports 2.
    // The text is converted to PDF text bytes before it is stored.
    if (EncryptionState() != 0)
        return;
    TPDFDictionary* info = GetInfo();
    const std::string bytes = UTF8ToPDFText(utf8);
    TPDFObject* existing = info->GetValue(key, true);
    // An existing string object is edited in place, so every reference to it sees the new text. It
    // is also switched to literal form.
    if (existing != nullptr && existing->AsString() != nullptr) {
        existing->AsString()->Value = bytes;
        existing->AsString()->IsHex = false;
        return;
    }
    // A stream under the key is emptied first. The key then points at a new literal string, and
    // the stream object itself stays in the store.
    if (existing != nullptr && existing->AsStream() != nullptr)
        existing->AsStream()->SetData("", false);
    info->SetValue(key, Store.NewString(bytes, false));
}

int TPDFDocument::TotalPages()
{
    return PageTree != nullptr ? PageTree->GetPageTotal() : 0;
}

int TPDFDocument::CurrentPageRotation()
{
    return PageTree != nullptr ? PageTree->CurrentPageRotation() : 0;
}

bool TPDFDocument::NewBlankDocument()
{
    // Clear empties the document before it is rebuilt as one blank page at version 1.4.
    Clear();
    Version = "1.4";
    TPDFDictionary* root = Store.NewDictionary();
    TPDFDictionary* page = Store.NewDictionary();
    TPDFDictionary* catalog = Store.NewDictionary();
    TPDFDictionary* info = Store.NewDictionary();
    // The four objects are numbered in creation order: the page tree root, the page, the catalog,
    // then the info dictionary.
    const TPDFIndObj* rootObj = NewIndirectObject(root);
    const TPDFIndObj* pageObj = NewIndirectObject(page);
    const TPDFIndObj* catalogObj = NewIndirectObject(catalog);
    const TPDFIndObj* infoObj = NewIndirectObject(info);

    root->SetValue("Type", Store.KeyName("Pages"));
    root->SetValue("Count", Store.NewNumber(1));
    root->SetValue("Kids", Store.NewArray({Store.NewReference(pageObj->ObjectNumber, 0)}));
    page->SetValue("Type", Store.KeyName("Page"));
    page->SetValue("Parent", Store.NewReference(rootObj->ObjectNumber, 0));
    // The media box and crop box are the same 612 x 792 points, which is US Letter at 72 points
    // per inch.
    page->SetValue("MediaBox", Store.NewIntegerArray({0, 0, 612, 792}));
    page->SetValue("CropBox", Store.NewIntegerArray({0, 0, 612, 792}));
    TPDFDictionary* resources = Store.NewDictionary();
    resources->SetValue("ProcSet", Store.NewArray({Store.KeyName("PDF"), Store.KeyName("Text"),
                                                   Store.KeyName("ImageB"), Store.KeyName("ImageC"),
                                                   Store.KeyName("ImageI")}));
    page->SetValue("Resources", resources);
    catalog->SetValue("Type", Store.NewName("Catalog"));
    catalog->SetValue("Pages", Store.NewReference(rootObj->ObjectNumber, 0));

    Trailer->SetValue("Root", Store.NewReference(catalogObj->ObjectNumber, 0));
    Trailer->SetValue("Info", Store.NewReference(infoObj->ObjectNumber, 0));
    // The file ID is the MD5 digest of the current time in nanoseconds. Both halves of /ID are the
    // same value and are stored as hex strings.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const std::string id = MD5Digest(
        std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
    Trailer->SetValue("ID", Store.NewArray({Store.NewString(id, true), Store.NewString(id, true)}));
    // The page tree is built last, over the root dictionary, once the catalog and trailer refer to
    // it.
    PageTree = std::make_unique<TPDFPageTree>(root, this);
    return true;
}

} // namespace vintrel
