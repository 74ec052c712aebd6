// Document-level editing: rotation of the current page, content compression, usage rights.
#include "vintrel/reader/PDFDocument.h"
#include "vintrel/reader/PageTree.h"

namespace vintrel {

bool TPDFDocument::SetRotation(int angle)
{
    // Any multiple of 90 passes unchanged, whatever its sign or size: -90 and 450 are stored as
    // given, while 45 returns false. Nothing changes when there is no page tree.
    if (angle % 90 != 0 || PageTree == nullptr)
        return false;
    TPDFDictionary* page = PageTree->CurrentPageDictionary;
    if (page == nullptr)
        return false;
    // Only the current page's own dictionary is written. An existing /Rotate entry is overwritten,
    // and the new entry shadows any value the page inherits.
    page->SetValue("Rotate", Store.NewNumber(angle));
    return true;
}

void TPDFDocument::PackContent(const std::function<void(int percent)>& progress)
{
    if (PageTree == nullptr)
        return;
    TPDFPageTree& pages = *PageTree;
    const int total = pages.GetPageTotal();
    for (int page = 1; page <= total; ++page) {
        pages.MakeCurrentPage(page);
        // A page that MakeCurrentPage could not reach keeps its streams as they were, and the
        // progress callback is still called for it.
        if (pages.CurrentPageNumber == page) {
            for (TPDFStream* stream : pages.ContentStreams) {
                TPDFObject* filter = stream->Dictionary->GetValue("Filter", true);
                const std::string text = filter != nullptr ? filter->SaveToString() : "";
                // The filter is compared in its saved text form. A stream that is Flate-only, as a
                // name or as a one-element array, is left alone. Any other chain, or no filter, is
                // decoded and deflated again under a single /FlateDecode.
                if (text != "/FlateDecode" && text != "[ /FlateDecode ]")
                    stream->SetData(stream->GetDecodedData(), true);
            }
        }
        if (progress)
            progress(static_cast<int>(static_cast<std::int64_t>(page) * 100 / total));
    }
}

bool TPDFDocument::DropUsageRights()
{
    TPDFDictionary* catalog = Catalog();
    TPDFDictionary* perms = catalog != nullptr ? catalog->GetDictionary("Perms") : nullptr;
    if (perms == nullptr)
        return false;
    // Returns true whenever /Perms is a dictionary, even if neither key was there. /Perms itself
    // goes only if nothing else, such as a /DocMDP entry, remains in it.
    perms->RemoveKey("UR");
    perms->RemoveKey("UR3");
    if (perms->Count() == 0)
        catalog->RemoveKey("Perms");
    return true;
}

} // namespace vintrel
