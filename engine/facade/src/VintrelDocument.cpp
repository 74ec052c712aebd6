// The facade's blank document, encryption and usage-rights removal, and page queries.
#include "VintrelImpl.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace vintrel {

namespace {

constexpr const char* EngineBanner = "Vintrel PDF engine 0.1";

void SetInfoEntry(TPDFDocument& document, TPDFDictionary* info, std::string_view key,
                  std::string_view text)
{
    info->SetValue(key, document.Store.NewString(UTF8ToPDFText(text), false));
}

} // namespace

std::string PDFDateNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Time zones lie within a day of UTC.
    const int offset = static_cast<int>(std::clamp<long>(local.tm_gmtoff / 60, -1439, 1439));
    const char sign = offset < 0 ? '-' : '+';
    const int minutes = offset < 0 ? -offset : offset;
    char text[64];
    std::snprintf(text, sizeof text, "D:%04d%02d%02d%02d%02d%02d%c%02d'%02d'",
                  std::clamp(local.tm_year + 1900, 0, 9999), local.tm_mon + 1, local.tm_mday,
                  local.tm_hour, local.tm_min, local.tm_sec, sign, minutes / 60, minutes % 60);
    return text;
}

std::unique_ptr<TPDFDocument> NewBlankDocument()
{
    auto document = std::make_unique<TPDFDocument>();
    TPDFDocument& doc = *document;
    doc.NewBlankDocument();
    TPDFDictionary* info = doc.GetInfo();
    SetInfoEntry(doc, info, "Producer", EngineBanner);
    SetInfoEntry(doc, info, "Creator", EngineBanner);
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
        if (document.EncryptionState() != 1 || !document.RemoveEncryption())
            return 0;
#if defined(HAVE_VINTREL_RENDER)
        // Decrypting replaces the streams the fonts were read from.
        FImpl->CurrentSlot().RenderCache->Reset();
#endif
        FImpl->Pages().MakeCurrentPage(FImpl->Pages().CurrentPageNumber);
        return 1;
    });
}

bool TVintrel::StripUsageRights()
{
    return FacadeBoundary(false, [&] {
        TPDFDictionary* catalog = FImpl->Document().Catalog();
        TPDFDictionary* perms = catalog != nullptr ? catalog->GetDictionary("Perms") : nullptr;
        if (perms == nullptr)
            return false;
        perms->RemoveKey("UR");
        perms->RemoveKey("UR3");
        if (perms->Count() == 0)
            catalog->RemoveKey("Perms");
        return true;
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
        if (pageNumber < 1 || pageNumber > pages.GetPageTotal())
            return false;
        // Objects of a document that decrypts on demand are decrypted as they load, so the
        // page's objects arrive decrypted.
        pages.MakeCurrentPage(pageNumber);
        return pages.CurrentPageNumber == pageNumber;
    });
}

int TVintrel::CurrentPage()
{
    return FacadeBoundary(0, [&] { return FImpl->Pages().CurrentPageNumber; });
}

double TVintrel::MediaWidth()
{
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
    if (boxIndex < BoxMedia || boxIndex > BoxArt || item < 0 || item > 5)
        return 0;
    return FacadeBoundary(0.0, [&] {
        TPDFPageTree& pages = FImpl->Pages();
        const auto& slot = FImpl->CurrentSlot();
        double value = pages.BoxMeasure(BoxNames[boxIndex - 1], item) * slot.UnitFactor;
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
    if (angle % 90 != 0)
        return 0;
    return FacadeBoundary(0, [&] {
        TPDFDictionary* page = FImpl->Pages().CurrentPageDictionary;
        if (page == nullptr)
            return 0;
        page->SetValue("Rotate", FImpl->Document().Store.NewNumber(angle));
        return 1;
    });
}

int TVintrel::SetCoordinateOrigin(int origin)
{
    FImpl->CurrentSlot().Origin =
        origin < OriginBottomLeft || origin > OriginBottomRight ? OriginBottomLeft : origin;
    return 1;
}

} // namespace vintrel
