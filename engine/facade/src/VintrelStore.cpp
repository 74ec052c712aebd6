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

// Writes the current document. An opened file goes the road of a selection of all its pages,
// so that storing it and storing a selection give the same pages: inherited boxes, resources
// and rotation become each page's own, a missing or malformed media box the 612 x 792
// default, and objects are numbered from 1 (an object number at the top of the range leaves
// none for the information entries). A document still encrypted is written as it stands, as
// are selections and documents made here.
template <typename W>
auto Store(TPDFDocument& document, bool opened, std::int32_t& failure, const W& write)
{
    const int total = document.TotalPages();
    if (!opened || document.EncryptionState() != 0 || total <= 0) {
        Date(document);
        return write(document);
    }
    std::unique_ptr<TPDFDocument> normalised =
        Selection(document, "1-" + std::to_string(total), failure);
    if (normalised == nullptr)
        return write.Failed();
    return write(*normalised);
}

} // namespace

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
    struct TWrite
    {
        std::string Name;
        bool operator()(TPDFDocument& document) const
        {
            return document.WriteToFile(Name);
        }
        bool Failed() const
        {
            return false;
        }
    };
    return FacadeBoundary(false, [&] {
        return Store(FImpl->Document(), FImpl->CurrentSlot().Opened, FImpl->LastFailure,
                     TWrite{DecodeFacadeFileName(fileName)});
    });
}

std::string TVintrel::StoreToMemory()
{
    struct TWrite
    {
        std::string operator()(TPDFDocument& document) const
        {
            return document.WriteToString();
        }
        std::string Failed() const
        {
            return {};
        }
    };
    return FacadeBoundary(std::string(), [&] {
        return Store(FImpl->Document(), FImpl->CurrentSlot().Opened, FImpl->LastFailure,
                     TWrite{});
    });
}

} // namespace vintrel
