// Keeping a page selection and saving the current document.
#include "VintrelImpl.h"
#include "vintrel/reader/PageRange.h"

namespace vintrel {

namespace {

void Date(TPDFDocument& document)
{
    document.SetInfoText("ModDate", PDFDateNow());
}

// The pages named by the range text as a new document, or none (failure set).
std::unique_ptr<TPDFDocument> Selection(TPDFDocument& source, std::string_view pageRange,
                                        std::int32_t& failure)
{
    if (ReadPageRange(pageRange, source.TotalPages()).empty()) {
        failure = FailureNoPageInRange;
        return nullptr;
    }
    std::unique_ptr<TPDFDocument> target = NewBlankDocument();
    int unreadable = 0;
    if (!target->ImportPages(source, pageRange, &unreadable)) {
        failure = unreadable != 0 ? FailureDamagedFile : FailureNoPageInRange;
        return nullptr;
    }
    Date(*target);
    return target;
}

// The document a store writes. An opened file goes the road of a selection of all its pages
// (the copy is kept in `copy`), so that storing it and storing a selection give the same
// pages: inherited boxes, resources and rotation become each page's own, a missing or
// malformed media box the 612 x 792 default, and objects are numbered from 1 (an object
// number at the top of the range leaves none for the information entries). A document still
// encrypted is written as it stands, dated, as are selections and documents made here. None
// when a page cannot be read (failure set).
TPDFDocument* DocumentToStore(TPDFDocument& document, bool opened,
                              std::unique_ptr<TPDFDocument>& copy, std::int32_t& failure)
{
    const int total = document.TotalPages();
    if (!opened || document.EncryptionState() != 0 || total <= 0) {
        Date(document);
        return &document;
    }
    copy = Selection(document, "1-" + std::to_string(total), failure);
    return copy.get();
}

} // namespace

std::vector<int> TVintrel::PageRangePages(std::string_view pageRange, int pageCount)
{
    return ReadPageRange(pageRange, pageCount);
}

int TVintrel::KeepPageSelection(std::string_view pageRange)
{
    FImpl->ForgetRenderCaches();
    FImpl->LastFailure = FailureNone;
    return FacadeBoundary(0, [&] {
        std::unique_ptr<TPDFDocument> target =
            Selection(FImpl->Document(), pageRange, FImpl->LastFailure);
        if (target == nullptr)
            return 0;
        // The target becomes current as it stands: writing it to memory and reading that back
        // would give the same objects under the same numbers, at the price of a second parse
        // of every object and a copy of the whole file.
        FImpl->Append(std::move(target), {});
        return 1;
    });
}

bool TVintrel::StoreFile(std::string_view fileName)
{
    return FacadeBoundary(false, [&] {
        std::unique_ptr<TPDFDocument> copy;
        TPDFDocument* document = DocumentToStore(FImpl->Document(), FImpl->CurrentSlot().Opened,
                                                 copy, FImpl->LastFailure);
        return document != nullptr && document->WriteToFile(DecodeFacadeFileName(fileName));
    });
}

std::string TVintrel::StoreToMemory()
{
    return FacadeBoundary(std::string(), [&] {
        std::unique_ptr<TPDFDocument> copy;
        TPDFDocument* document = DocumentToStore(FImpl->Document(), FImpl->CurrentSlot().Opened,
                                                 copy, FImpl->LastFailure);
        return document != nullptr ? document->WriteToString() : std::string();
    });
}

} // namespace vintrel
