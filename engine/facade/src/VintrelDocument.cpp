// The facade's blank document, encryption and usage-rights removal, and page queries.
#include "VintrelImpl.h"

#include <algorithm>

namespace vintrel {

namespace {

constexpr const char* EngineBanner = "Vintrel PDF engine 0.1";

// Converts the UTF-8 text to a PDF text string and stores it under key in the Info dictionary,
// replacing any earlier value.
void SetInfoEntry(TPDFDocument& document, TPDFDictionary* info, std::string_view key,
                  std::string_view text)
{
    info->SetValue(key, document.Store.NewString(UTF8ToPDFText(text), false));
}

} // namespace

std::string PDFDateNow()
{
    return TPDFDocument::PDFDateNow();
}

// Builds an empty document, stamps Producer and Creator with the engine banner, and selects page 1
// so page queries made right after creation have a current page.
std::unique_ptr<TPDFDocument> NewBlankDocument()
{
    auto document = std::make_unique<TPDFDocument>();
    TPDFDocument& doc = *document;
    doc.NewBlankDocument();
    TPDFDictionary* info = doc.GetInfo();
    SetInfoEntry(doc, info, "Producer", EngineBanner);
    SetInfoEntry(doc, info, "Creator", EngineBanner);
    // One timestamp is taken and written twice, so CreationDate and ModDate start out equal.
    const std::string now = PDFDateNow();
    SetInfoEntry(doc, info, "CreationDate", now);
    SetInfoEntry(doc, info, "ModDate", now);
    doc.PageTree->MakeCurrentPage(1);
    return document;
}

int TVintrel::StripEncryption()
{
    return FacadeBoundary(0, [&] {
        TPDFDocument& document = FImpl->Document();
        // Only an EncryptionState of 1 is removed; any other state, or a failed removal, gives 0
        // without dropping caches or reselecting the page.
        if (document.EncryptionState() != 1 || !document.RemoveEncryption())
            return 0;
        // Decrypting replaces the streams the fonts and pictures were read from.
        FImpl->ForgetRenderCaches();
        FImpl->Pages().MakeCurrentPage(FImpl->Pages().CurrentPageNumber);
        return 1;
    });
}

bool TVintrel::StripUsageRights()
{
    return FacadeBoundary(false, [&] {
        return FImpl->Document().DropUsageRights();
    });
}

int TVintrel::CountPages()
{
    return FacadeBoundary(0, [&] { return FImpl->Pages().GetPageTotal(); });
}

bool TVintrel::GoToPage(int pageNumber)
{
    return FacadeBoundary(false, [&] {
        TPDFPageTree& pages = FImpl->Pages();
        // Pages are numbered from 1; an out-of-range number, such as 0 or 4 in a three-page
        // document, leaves the current page unchanged.
        if (pageNumber < 1 || pageNumber > pages.GetPageTotal())
            return false;
        // Objects of a document that decrypts on demand are decrypted as they load, so the
        // page's objects arrive decrypted.
        pages.MakeCurrentPage(pageNumber);
        // Success is confirmed by reading back the current page number, not taken from the call.
        return pages.CurrentPageNumber == pageNumber;
    });
}

int TVintrel::CurrentPage()
{
    return FacadeBoundary(0, [&] { return FImpl->Pages().CurrentPageNumber; });
}

double TVintrel::MediaWidth()
{
    // The media box size in user units is multiplied by the slot's UnitFactor to give facade
    // units.
    return FacadeBoundary(
        0.0, [&] { return FImpl->Pages().MediaBoxWidth() * FImpl->CurrentSlot().UnitFactor; });
}

double TVintrel::MediaHeight()
{
    return FacadeBoundary(
        0.0, [&] { return FImpl->Pages().MediaBoxHeight() * FImpl->CurrentSlot().UnitFactor; });
}

double TVintrel::PageBoxValue(int boxIndex, int item)
{
    static constexpr const char* BoxNames[5] = {"MediaBox", "CropBox", "BleedBox", "TrimBox",
                                                "ArtBox"};
    // boxIndex runs from BoxMedia to BoxArt and picks BoxNames[boxIndex - 1]; item runs 0 to 5,
    // and out-of-range input gives 0 before any work.
    if (boxIndex < BoxMedia || boxIndex > BoxArt || item < 0 || item > 5)
        return 0;
    return FacadeBoundary(0.0, [&] {
        TPDFPageTree& pages = FImpl->Pages();
        const auto& slot = FImpl->CurrentSlot();
        double value = pages.BoxMeasure(BoxNames[boxIndex - 1], item) * slot.UnitFactor;
        // Items 0 and 4 are horizontal positions and 1 and 5 vertical ones, mirrored for origins
        // on the right or top, while items 2 and 3 are only scaled; with a top-left origin, factor
        // 1 and a 792-high media box, a vertical value of 700 reads as 92.
        const bool horizontal = item == 0 || item == 4;
        const bool vertical = item == 1 || item == 5;
        if (horizontal && (slot.Origin == OriginTopRight || slot.Origin == OriginBottomRight))
            value = pages.MediaBoxWidth() - value;
        if (vertical && (slot.Origin == OriginTopLeft || slot.Origin == OriginTopRight))
            value = pages.MediaBoxHeight() - value;
        return value;
    });
}

int TVintrel::RotationAngle()
{
    return FacadeBoundary(0, [&] { return FImpl->Pages().CurrentPageRotation(); });
}

int TVintrel::SetRotationAngle(int angle)
{
    // Only multiples of 90 pass, negatives included, since -90 % 90 is 0.
    if (angle % 90 != 0)
        return 0;
    return FacadeBoundary(0, [&] {
        TPDFDictionary* page = FImpl->Pages().CurrentPageDictionary;
        if (page == nullptr)
            return 0;
        return FImpl->Document().SetRotation(angle) ? 1 : 0;
    });
}

int TVintrel::SetCoordinateOrigin(int origin)
{
    // Any origin outside OriginBottomLeft..OriginBottomRight falls back to OriginBottomLeft, and
    // the call reports 1 either way.
    FImpl->CurrentSlot().Origin =
        origin < OriginBottomLeft || origin > OriginBottomRight ? OriginBottomLeft : origin;
    return 1;
}

} // namespace vintrel
