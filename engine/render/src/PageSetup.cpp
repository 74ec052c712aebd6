// Page setup (page box, rotation, raster size, device matrix) and annotation appearances.
#include "vintrel/render/Renderer.h"

#include "vintrel/reader/PDFObject.h"
#include "vintrel/render/EPSExport.h"
#include "vintrel/render/Picasso.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace vintrel {

namespace {

// Defaults to a 612 by 792 box, which PageBox returns when neither box key gives a usable value;
// ReadBox orders the corners, so Width and Height are never negative for boxes it fills.
struct TPageBox
{
    double X0 = 0, Y0 = 0, X1 = 612, Y1 = 792;
    double Width() const noexcept { return X1 - X0; }
    double Height() const noexcept { return Y1 - Y0; }
};

// The box of the key when it is an array of four numbers.
bool ReadBox(TPDFDictionary* page, std::string_view key, TPageBox& box)
{
    TPDFObject* value = TPDFRenderer::FindInheritedValue(page, key);
    TPDFArray* array = value != nullptr ? value->AsArray() : nullptr;
    // Only the first four items are read; any items after them are ignored.
    if (array == nullptr || array->Count() < 4)
        return false;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        TPDFObject* item = array->ItemResolved(i);
        if (item == nullptr || item->AsNumeric() == nullptr ||
            !std::isfinite(item->AsNumeric()->Value))
            return false;
        // The caller's box is written only after all four values pass, so a failure leaves it as
        // it was, which is how PageBox keeps its default.
        v[i] = item->AsNumeric()->Value;
    }
    // Corners may come in either order; [612 792 0 0] becomes X0 0, Y0 0, X1 612, Y1 792.
    box.X0 = std::min(v[0], v[2]);
    box.X1 = std::max(v[0], v[2]);
    box.Y0 = std::min(v[1], v[3]);
    box.Y1 = std::max(v[1], v[3]);
    return true;
}

TPageBox PageBox(TPDFDictionary* page)
{
    TPageBox box;
    TPageBox media;
    const bool hasMedia = ReadBox(page, "MediaBox", media);
    // With a CropBox present, the media box only trims it; with no MediaBox, the crop box is used
    // as read.
    if (TPDFRenderer::FindInheritedValue(page, "CropBox") != nullptr) {
        if (ReadBox(page, "CropBox", box) && hasMedia) {
            // A crop box reaching beyond the media box is cut to it (ISO 32000-1 14.11.2).
            TPageBox cut{std::max(box.X0, media.X0), std::max(box.Y0, media.Y0),
                         std::min(box.X1, media.X1), std::min(box.Y1, media.Y1)};
            // A crop box wholly outside the media box gives an empty cut, so the uncut crop box is
            // kept; e.g. crop [0 0 700 900] on media [0 0 612 792] becomes 612 by 792.
            if (cut.Width() > 0 && cut.Height() > 0)
                box = cut;
        }
    } else if (hasMedia) {
        box = media;
    }
    // A zero-width or zero-height box is widened to one point, so raster sides and the annotation
    // scales built from it stay nonzero.
    if (box.Width() == 0)
        box.X1 = box.X0 + 1;
    if (box.Height() == 0)
        box.Y1 = box.Y0 + 1;
    return box;
}

// Always returns 0, 90, 180 or 270.
int PageRotation(TPDFDictionary* page)
{
    TPDFObject* value = TPDFRenderer::FindInheritedValue(page, "Rotate");
    if (value == nullptr || value->AsNumeric() == nullptr ||
        !std::isfinite(value->AsNumeric()->Value))
        return 0;
    // The angle is truncated toward zero to whole quarter turns, then wrapped: 450 gives 5
    // quarters and 90, 100 gives 90, -90 gives -90 and then 270, and -45 gives 0.
    const double quarter = std::trunc(value->AsNumeric()->Value / 90.0);
    int r = static_cast<int>(std::fmod(quarter, 4.0)) * 90;
    if (r < 0)
        r += 360;
    return r;
}

double SaneDPI(double dpi) noexcept
{
    // Non-finite, zero or negative resolutions become 1, so the extent * dpi / 72 sizes below stay
    // finite and positive.
    return std::isfinite(dpi) && dpi > 0 ? dpi : 1.0;
}

// Nearest integer (halves to even), plus one when it still falls short.
std::int64_t RasterSide(double extent, double dpi)
{
    // Rounding to nearest and then adding one when short rounds any fractional side up: 100.3
    // rounds to 100, 7200 < 7221.6, so 101; 816 exactly stays 816.
    const double exact = extent * dpi / 72.0;
    // Non-finite or huge sizes give 2^40, far beyond any int, so the callers' size checks reject
    // them instead of casting.
    if (!std::isfinite(exact) || exact > 1e12)
        return std::int64_t{1} << 40;
    auto side = static_cast<std::int64_t>(std::nearbyint(exact));
    if (static_cast<double>(side) * 72.0 < extent * dpi)
        ++side;
    // Keeps every side at least one pixel.
    return std::max<std::int64_t>(side, 1);
}

} // namespace

void TPDFRenderer::PageRasterSize(TPDFDictionary* page, double dpi, std::int64_t& width,
                                  std::int64_t& height)
{
    dpi = SaneDPI(dpi);
    const TPageBox box = PageBox(page);
    double w = box.Width();
    double h = box.Height();
    const int rotation = PageRotation(page);
    // A quarter-turn page shows its height across, so the sides swap: 612 by 792 at 144 dpi,
    // rotated 90, gives 1584 by 1224.
    if (rotation == 90 || rotation == 270)
        std::swap(w, h);
    width = RasterSide(w, dpi);
    height = RasterSide(h, dpi);
}

void TPDFRenderer::RenderPage()
{
    InheritState = false;
    // Cleared per page so DrawAnnotations records only the first failure of this page.
    ErrorText.clear();
    DPI = SaneDPI(DPI);
    if (PageDictionary == nullptr)
        throw std::invalid_argument("no page to render");
    const TPageBox box = PageBox(PageDictionary);
    // EPS output needs no raster, so the size limits and bitmap below are skipped.
    if (OutputKind == TPDFOutputKind::EPS) {
        RenderPageEPS(box.X0, box.Y0, box.X1, box.Y1);
        return;
    }
    const int rotation = PageRotation(PageDictionary);
    std::int64_t width = 0;
    std::int64_t height = 0;
    // The same sizing as PageRasterSize, so the bitmap matches what callers were told.
    PageRasterSize(PageDictionary, DPI, width, height);
    if (width > TPDFBitmap::MaxSide || height > TPDFBitmap::MaxSide)
        throw EPDFSurfaceError("the page is too large for a raster at this resolution (" +
                               std::to_string(width) + " x " + std::to_string(height) + " pixels)");
    // Both sides are at most MaxSide here, so the product fits.
    if (width * height > MaxRasterArea)
        throw EPDFSurfaceError("the page is too large for a raster at this resolution (" +
                               std::to_string(width) + " x " + std::to_string(height) +
                               " pixels, more than " + std::to_string(MaxRasterArea) + " in all)");
    DeviceWidth = static_cast<int>(width);
    DeviceHeight = static_cast<int>(height);
    // The bitmap starts filled with 0x00FFFFFF before any content is drawn.
    Bitmap = std::make_unique<TPDFBitmap>(DeviceWidth, DeviceHeight, TColor{0x00FFFFFF});

    const double scale = DPI / 72.0;
    // Scales points to pixels and turns y downward: user y 0 lands on the bottom row, at
    // DeviceHeight.
    const TPDFMatrix flip = SetMatrix(scale, 0, 0, -scale, 0, DeviceHeight);
    const double w0 = box.Width();
    const double h0 = box.Height();
    TPDFMatrix rotate;
    switch (rotation) {
    case 90:
        // Sends (x, y) to (y, w0 - x), so the page's left edge ends at the bottom and the rotated
        // extent is h0 by w0, matching the swapped raster size.
        rotate = SetMatrix(0, -1, 1, 0, 0, w0);
        break;
    case 180:
        rotate = SetMatrix(-1, 0, 0, -1, w0, h0);
        break;
    case 270:
        rotate = SetMatrix(0, 1, -1, 0, h0, 0);
        break;
    default:
        break;
    }
    // The box origin moves to 0,0 first, so the rotation and flip act on a page that starts at the
    // origin.
    CTM = MatrixMultiply(MatrixMultiply(SetMatrix(1, 0, 0, 1, -box.X0, -box.Y0), rotate), flip);
    // DrawAnnotation resets CTM to this base for each annotation.
    BaseCTM = CTM;

    TPDFPicasso surface(*Bitmap, GDIPlusSettings);
    // The glyph masks are handed over before content is rendered onto the surface.
    surface.SetGlyphMasks(GlyphMasks);
    RenderContent(surface, PageDictionary, nullptr, nullptr);
}

// EPS output: PostScript's default space is the page's user space, unrotated and unscaled;
// the writer keeps every transformation as "cm" lines.
void TPDFRenderer::RenderPageEPS(double x0, double y0, double x1, double y1)
{
    CTM = TPDFMatrix();
    BaseCTM = CTM;
    // Soft masks and group bounds are measured in points.
    DeviceWidth = std::clamp(RoundToInt32(std::max(x0, x1)) + 1, 1, TPDFBitmap::MaxSide);
    DeviceHeight = std::clamp(RoundToInt32(std::max(y0, y1)) + 1, 1, TPDFBitmap::MaxSide);
    // Set before the export object is made and content rendered.
    ColorSpaces.SetPostScriptTexts(true);
    EPSExport = std::make_unique<TPDFEPSExport>();
    // BeginDocument and FinishDocument bracket the content, so they must wrap RenderContent in
    // this order.
    EPSExport->BeginDocument(x0, y0, x1, y1);
    RenderContent(*EPSExport, PageDictionary, nullptr, nullptr);
    EPSExport->FinishDocument();
}

void TPDFRenderer::DrawAnnotations(TPDFDictionary* page)
{
    TPDFArray* annots = page->GetArray("Annots");
    // Without a canvas nothing is drawn; only indirect references in Annots are followed below,
    // and direct dictionaries are skipped.
    if (annots == nullptr || Canvas == nullptr)
        return;
    // Read once, so every annotation gets the same page resources as DefaultResources.
    TPDFDictionary* pageResources = Resources;
    for (int i = 0; i < annots->Count(); ++i) {
        TPDFIndRef* ref = annots->Items(i)->AsIndRef();
        if (ref == nullptr)
            continue;
        TPDFObject* resolved = ref->Resolve();
        TPDFDictionary* annotation = resolved != nullptr ? resolved->AsDictionary() : nullptr;
        if (annotation == nullptr)
            continue;
        // Each annotation is its own unit: one that fails leaves the others drawn.
        try {
            DrawAnnotation(annotation, pageResources);
        } catch (const std::exception& e) {
            // Only the first failure's message is kept.
            if (ErrorText.empty())
                ErrorText = std::string("Rendering exception: ") + e.what();
        }
    }
}

void TPDFRenderer::DrawAnnotation(TPDFDictionary* annotation, TPDFDictionary* pageResources)
{
    const std::int32_t flags = annotation->GetInteger("F", 0);
    // Reset before any early return, so each annotation starts from the page's base matrix rather
    // than the last one's.
    CTM = BaseCTM;
    // Values 2 and 32 are the Hidden and NoView annotation flags of ISO 32000-1.
    if ((flags & 2) != 0 || (flags & 32) != 0)
        return;
    // An annotation in optional content that is off is not drawn (ISO 32000-1 12.5.2).
    if (!IsOptionalContentVisible(annotation->GetValue("OC", false)))
        return;
    TPDFArray* rect = annotation->GetArray("Rect");
    if (rect == nullptr || rect->Count() != 4 || !rect->AllNumeric())
        return;
    // /Rect corners in either order are normalised.
    const double left = std::min(rect->NumberAt(0), rect->NumberAt(2));
    const double right = std::max(rect->NumberAt(0), rect->NumberAt(2));
    const double bottom = std::min(rect->NumberAt(1), rect->NumberAt(3));
    const double top = std::max(rect->NumberAt(1), rect->NumberAt(3));
    TPDFDictionary* ap = annotation->GetDictionary("AP");
    if (ap == nullptr)
        return;
    TPDFObject* normal = ap->GetValue("N", false);
    if (normal == nullptr)
        return;
    TPDFIndRef* reference = nullptr;
    TPDFStream* appearance = nullptr;
    // A dictionary here holds one appearance per state, chosen by /AS; anything else is taken as
    // the stream itself.
    TPDFObject* resolvedNormal = normal->Owner()->ResolveObject(normal);
    if (resolvedNormal != nullptr && resolvedNormal->AsDictionary() != nullptr) {
        // /AS is looked at unresolved: a reference stands for the appearance stream itself.
        TPDFObject* state = annotation->GetValue("AS", false);
        if (state == nullptr)
            return;
        TPDFObject* entry = nullptr;
        if (state->AsIndRef() != nullptr) {
            TPDFObject* target = state->AsIndRef()->Resolve();
            if (target != nullptr && target->AsName() != nullptr)
                entry = resolvedNormal->AsDictionary()->GetValue(target->AsName()->Value, false);
            else
                entry = state;
        } else if (state->AsName() != nullptr) {
            entry = resolvedNormal->AsDictionary()->GetValue(state->AsName()->Value, false);
        }
        // The entry must be an indirect reference, since RenderContent receives that reference
        // along with the stream.
        if (entry == nullptr || entry->AsIndRef() == nullptr)
            return;
        reference = entry->AsIndRef();
        TPDFObject* target = reference->Resolve();
        appearance = target != nullptr ? target->AsStream() : nullptr;
    } else if (normal->AsIndRef() != nullptr && resolvedNormal != nullptr) {
        reference = normal->AsIndRef();
        appearance = resolvedNormal->AsStream();
    }
    if (appearance == nullptr || reference == nullptr)
        return;
    TPDFArray* bbox = appearance->Dictionary->GetArray("BBox");
    if (bbox == nullptr || bbox->Count() != 4 || !bbox->AllNumeric())
        return;
    // The appearance's /Matrix maps its BBox into form space; the bounds of that are what
    // lands on /Rect (ISO 32000-1 12.5.5), so rotated and scaled stamps fill their rectangle.
    TPDFMatrix matrix;
    bool hasMatrix = false;
    if (TPDFArray* m = appearance->Dictionary->GetArray("Matrix")) {
        if (m->Count() == 6 && m->AllNumeric()) {
            double v[6];
            for (int i = 0; i < 6; ++i)
                v[i] = std::isfinite(m->NumberAt(i)) ? m->NumberAt(i) : 0.0;
            matrix = SetMatrix(v[0], v[1], v[2], v[3], v[4], v[5]);
            hasMatrix = !(v[0] == 1 && v[1] == 0 && v[2] == 0 && v[3] == 1 && v[4] == 0 &&
                          v[5] == 0);
        }
    }
    double formBox[4] = {0, 0, 0, 0};
    double bx0 = bbox->NumberAt(0), by0 = bbox->NumberAt(1);
    double bx1 = bbox->NumberAt(2), by1 = bbox->NumberAt(3);
    {
        // Corners in any order are normalised.
        const TPDFPoint corners[4] = {TransformPoint(matrix, bx0, by0),
                                      TransformPoint(matrix, bx1, by0),
                                      TransformPoint(matrix, bx1, by1),
                                      TransformPoint(matrix, bx0, by1)};
        // Bounds of the transformed BBox: BBox [0 0 100 50] with matrix [0 1 -1 0 0 0] maps to
        // corners (0,0), (0,100), (-50,100), (-50,0), giving x -50..0 and y 0..100.
        double minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
        for (const TPDFPoint& p : corners) {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
        if (hasMatrix) {
            // Form space clips to the BBox as every form does (ISO 32000-1 8.10.1).
            formBox[0] = std::min(bx0, bx1);
            formBox[1] = std::min(by0, by1);
            formBox[2] = std::max(bx0, bx1);
            formBox[3] = std::max(by0, by1);
        }
        // From here on, bx and by hold the transformed bounds that are fitted to /Rect.
        bx0 = minX;
        bx1 = maxX;
        by0 = minY;
        by1 = maxY;
    }

    TPDFGenericCanvas& canvas = *Canvas;
    SaveState();
    // Clipped to /Rect under the base page matrix, before any change to CTM; RestoreState(true)
    // below undoes this clip and the form clip.
    ClipToRectangle(canvas, left, bottom, right, top, FillRuleEvenOdd);
    // Fitting the bounds to /Rect: a 200 by 100 rectangle with bounds 50 by 100 gives sx 4 and sy
    // 1; zero-width bounds keep scale 1.
    const double sx = bx1 - bx0 != 0 ? (right - left) / (bx1 - bx0) : 1;
    const double sy = by1 - by0 != 0 ? (top - bottom) / (by1 - by0) : 1;
    const TPDFMatrix saved = CTM;
    // The translation is prepended and the scale then prepended to it, so a bounds x maps to left
    // + (x - bx0) * sx; bx0 lands on left and bx1 on right.
    CTM = MatrixMultiply(SetMatrix(1, 0, 0, 1, left - bx0 * sx, bottom - by0 * sy), CTM);
    CTM = MatrixMultiply(SetMatrix(sx, 0, 0, sy, 0, 0), CTM);
    if (hasMatrix)
        CTM = MatrixMultiply(matrix, CTM);
    SyncEPSMatrix();
    if (hasMatrix) {
        // formBox is in form space, since the CTM now includes the appearance matrix.
        ClipToRectangle(canvas, formBox[0], formBox[1], formBox[2], formBox[3], FillRuleNonZero);
    }
    DefaultResources = pageResources;
    RenderContent(canvas, appearance, nullptr, reference);
    // CTM is restored explicitly in addition to RestoreState.
    CTM = saved;
    RestoreState(true);
}

// The corners go through MapPoint before reaching the canvas; SetClipPending comes before EndPath
// so the path is taken as a clip when it ends, not painted.
void TPDFRenderer::ClipToRectangle(TPDFGenericCanvas& canvas, double left, double bottom,
                                   double right, double top, int rule)
{
    canvas.NewPath();
    const TPDFPoint p0 = MapPoint(left, bottom), p1 = MapPoint(left, top),
                    p2 = MapPoint(right, top), p3 = MapPoint(right, bottom);
    canvas.MoveTo(p0.x, p0.y);
    canvas.LineTo(p1.x, p1.y);
    canvas.LineTo(p2.x, p2.y);
    canvas.LineTo(p3.x, p3.y);
    canvas.ClosePath();
    canvas.SetClipPending(rule);
    canvas.EndPath();
}

void TPDFRenderer::PageMetafileSize(TPDFDictionary* page, double dpi, std::int64_t& width,
                                    std::int64_t& height)
{
    dpi = SaneDPI(dpi);
    const TPageBox box = PageBox(page);
    double w = box.Width();
    double h = box.Height();
    const int rotation = PageRotation(page);
    if (rotation == 90 || rotation == 270)
        std::swap(w, h);
    auto side = [dpi](double extent) {
        const double exact = extent * dpi / 72.0;
        if (!std::isfinite(exact) || exact > 1e12)
            return std::int64_t{1} << 40;
        // Unlike RasterSide, this rounds to nearest without the round-up: 100.3 gives 100, not
        // 101.
        return std::max<std::int64_t>(static_cast<std::int64_t>(std::nearbyint(exact)), 1);
    };
    width = side(w);
    height = side(h);
}

// Builds the same page matrix as RenderPage, but draws straight onto the given canvas, with no EPS
// branch, no bitmap and no MaxSide or area limit.
void TPDFRenderer::RenderPageOn(TPDFGenericCanvas& canvas)
{
    InheritState = false;
    ErrorText.clear();
    DPI = SaneDPI(DPI);
    if (PageDictionary == nullptr)
        throw std::invalid_argument("no page to render");
    const TPageBox box = PageBox(PageDictionary);
    const int rotation = PageRotation(PageDictionary);
    std::int64_t width = 0;
    std::int64_t height = 0;
    PageMetafileSize(PageDictionary, DPI, width, height);
    // The 2^40 sentinel from PageMetafileSize trips this check as well.
    if (width > std::numeric_limits<int>::max() || height > std::numeric_limits<int>::max())
        throw EPDFSurfaceError("the page is too large at this resolution");
    DeviceWidth = static_cast<int>(width);
    DeviceHeight = static_cast<int>(height);

    const double scale = DPI / 72.0;
    const TPDFMatrix flip = SetMatrix(scale, 0, 0, -scale, 0, DeviceHeight);
    const double w0 = box.Width();
    const double h0 = box.Height();
    TPDFMatrix rotate;
    if (rotation == 90)
        rotate = SetMatrix(0, -1, 1, 0, 0, w0);
    else if (rotation == 180)
        rotate = SetMatrix(-1, 0, 0, -1, w0, h0);
    else if (rotation == 270)
        rotate = SetMatrix(0, 1, -1, 0, h0, 0);
    CTM = MatrixMultiply(MatrixMultiply(SetMatrix(1, 0, 0, 1, -box.X0, -box.Y0), rotate), flip);
    BaseCTM = CTM;
    RenderContent(canvas, PageDictionary, nullptr, nullptr);
}

} // namespace vintrel
