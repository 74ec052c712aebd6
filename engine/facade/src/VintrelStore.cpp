// Keeping a page selection and saving the current document.
#include "VintrelImpl.h"
#include "vintrel/reader/PageRange.h"

namespace vintrel {

namespace {

void Date(TPDFDocument& document)
{
    document.SetInfoText("ModDate", PDFDateNow());
}

} // namespace

int TVintrel::KeepPageSelection(std::string_view pageRange)
{
    FImpl->ForgetRenderCaches();
    FImpl->LastFailure = FailureNone;
    return FacadeBoundary(0, [&] {
        TPDFDocument& source = FImpl->Document();
        if (ReadPageRange(pageRange, source.TotalPages()).empty()) {
            FImpl->LastFailure = FailureNoPageInRange;
            return 0;
        }
        std::unique_ptr<TPDFDocument> target = NewBlankDocument();
        if (!target->ImportPages(source, pageRange)) {
            FImpl->LastFailure = FailureNoPageInRange;
            return 0;
        }
        Date(*target);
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
        TPDFDocument& document = FImpl->Document();
        Date(document);
        return document.WriteToFile(DecodeFacadeFileName(fileName));
    });
}

std::string TVintrel::StoreToMemory()
{
    return FacadeBoundary(std::string(), [&] {
        TPDFDocument& document = FImpl->Document();
        Date(document);
        return document.WriteToString();
    });
}

} // namespace vintrel
