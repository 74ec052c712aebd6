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
        std::string bytes;
        {
            std::unique_ptr<TPDFDocument> target = NewBlankDocument();
            if (!target->ImportPages(source, pageRange)) {
                FImpl->LastFailure = FailureNoPageInRange;
                return 0;
            }
            Date(*target);
            if (!target->WriteToStream(bytes))
                return 0;
        }
        // The written form is the one every later step reads, as the temporary file will be.
        return FImpl->OpenBytes(std::move(bytes), {}) == 1 ? 1 : 0;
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
