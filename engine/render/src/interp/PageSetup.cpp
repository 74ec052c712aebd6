// Page setup (page box, rotation, device sizes, the page-to-device matrix) and annotation
// appearances.
#include "vintrel/render/Renderer.h"

#include "vintrel/reader/PDFObject.h"
#include "vintrel/reader/PageSignals.h"
#include "vintrel/render/PDFBitmap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace vintrel {

namespace {

// A page rectangle whose corners are ordered once it has been read. Its defaults stand whenever no
// box can be read.
struct TPageBox
{
    double X0 = 0, Y0 = 0, X1 = 612, Y1 = 792;
    double Width() const noexcept { return X1 - X0; }
    double Height() const noexcept { return Y1 - Y0; }
};

// The box of the key when it is an array of four numbers.
bool ReadBox(TPDFDictionary* page, std::string_view key, TPageBox& box)
{
    // The key is looked up with FindInheritedValue rather than directly in the page dictionary.
    TPDFObject* value = TPDFRenderer::FindInheritedValue(page, key);
    TPDFArray* array = value != nullptr ? value->AsArray() : nullptr;
    // Entries past the fourth are ignored. Fewer than four entries, or any entry that is
    // non-numeric or non-finite, leave box untouched and return false.
    if (array == nullptr || array->Count() < 4)
        return false;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        TPDFObject* item = array->ItemResolved(i);
        if (item == nullptr || item->AsNumeric() == nullptr ||
            !std::isfinite(item->AsNumeric()->Value))
            return false;
        v[i] = item->AsNumeric()->Value;
    }
    // Corners may come in any order: [612 792 0 0] reads as 0 0 612 792.
    box.X0 = std::min(v[0], v[2]);
    box.X1 = std::max(v[0], v[2]);
    box.Y0 = std::min(v[1], v[3]);
    box.Y1 = std::max(v[1], v[3]);
    return true;
}

TPageBox ReadPageBox(TPDFDictionary* page)
{
    TPageBox box;
    TPageBox media;
    const bool hasMedia = ReadBox(page, "MediaBox", media);
    // When a /CropBox key is present, the media box serves only to cut it. If the crop box itself
    // cannot be read, box keeps its defaults.
    if (TPDFRenderer::FindInheritedValue(page, "CropBox") != nullptr) {
        if (ReadBox(page, "CropBox", box) && hasMedia) {
            // A crop box reaching beyond the media box is cut to it (ISO 32000-1 14.11.2).
            TPageBox cut{std::max(box.X0, media.X0), std::max(box.Y0, media.Y0),
                         std::min(box.X1, media.X1), std::min(box.Y1, media.Y1)};
            // A cut that leaves no area keeps the crop box as it was read. For example, crop 0 0
            // 700 900 against media 0 0 612 792 becomes 0 0 612 792.
            if (cut.Width() > 0 && cut.Height() > 0)
                box = cut;
        }
    } else if (hasMedia) {
        box = media;
    }
    // A flat box is widened to one unit so that its width and height are never zero.
    if (box.Width() == 0)
        box.X1 = box.X0 + 1;
    if (box.Height() == 0)
        box.Y1 = box.Y0 + 1;
    return box;
}

int PageRotation(TPDFDictionary* page)
{
    TPDFObject* value = TPDFRenderer::FindInheritedValue(page, "Rotate");
    if (value == nullptr || value->AsNumeric() == nullptr ||
        !std::isfinite(value->AsNumeric()->Value))
        return 0;
    // Rotation is reduced to whole quarter turns, giving 0, 90, 180 or 270. For example, 450 gives
    // 90 and 100 truncates to 90. For -90, fmod(-1, 4) is -1, which gives -90 and then 270.
    const double quarter = std::trunc(value->AsNumeric()->Value / 90.0);
    int r = static_cast<int>(std::fmod(quarter, 4.0)) * 90;
    if (r < 0)
        r += 360;
    return r;
}

} // namespace

std::int64_t TPDFRenderer::RasterSide(double extent, double dpi)
{
    // The extent is in points, at 72 per inch. A huge or non-finite result returns a fixed large
    // side, so the integer conversion below never sees such a value.
    const double exact = extent * dpi / 72.0;
    if (!std::isfinite(exact) || exact > 1e12)
        return std::int64_t{1} << 40;
    // The side is rounded to the nearest pixel and then stepped up if that falls short, so the
    // raster always covers the extent. For example, 101 points at 100 dpi is 140.28, which rounds
    // to 140; 140 times 72 is 10080, less than 10100, so the side becomes 141.
    auto side = static_cast<std::int64_t>(std::nearbyint(exact));
    if (static_cast<double>(side) * 72.0 < extent * dpi)
        ++side;
    return std::max<std::int64_t>(side, 1);
}

void TPDFRenderer::PageRasterSize(TPDFDictionary* page, double dpi, std::int64_t& width,
                                  std::int64_t& height)
{
    dpi = SaneDPI(dpi);
    const TPageBox box = ReadPageBox(page);
    double w = box.Width();
    double h = box.Height();
    const int rotation = PageRotation(page);
    // Quarter turns swap the sides. For example, a 612 by 792 box with /Rotate 90 at 72 dpi gives
    // 792 by 612 pixels.
    if (rotation == 90 || rotation == 270)
        std::swap(w, h);
    width = RasterSide(w, dpi);
    height = RasterSide(h, dpi);
}

void TPDFRenderer::CheckRasterSize(std::int64_t width, std::int64_t height, std::int64_t maxArea)
{
    // Each side is checked against TPDFBitmap::MaxSide first and the area against maxArea second.
    // Either failure throws EPDFSurfaceError with the pixel size in the message.
    if (width > TPDFBitmap::MaxSide || height > TPDFBitmap::MaxSide)
        throw EPDFSurfaceError("the page is too large for a raster at this resolution (" +
                               std::to_string(width) + " x " + std::to_string(height) + " pixels)");
    // Both sides are at most MaxSide here, so the product fits.
    if (width * height > maxArea)
        throw EPDFSurfaceError("the page is too large for a raster at this resolution (" +
                               std::to_string(width) + " x " + std::to_string(height) +
                               " pixels, more than " + std::to_string(maxArea) + " in all)");
}

void TPDFRenderer::PageBox(TPDFDictionary* page, double& x0, double& y0, double& x1, double& y1)
{
    const TPageBox box = ReadPageBox(page);
    x0 = box.X0;
    y0 = box.Y0;
    x1 = box.X1;
    y1 = box.Y1;
}

// Builds the page-to-device matrix in application order. It first moves the box corner to the
// origin, then turns the page by /Rotate, then scales by dpi/72 and flips y. For example, at 72
// dpi with box 0 0 612 792, no rotation and deviceHeight 792, the point (0, 792) maps to (0, 0).
TPDFMatrix TPDFRenderer::PageToDeviceMatrix(TPDFDictionary* page, double dpi, int deviceHeight)
{
    const TPageBox box = ReadPageBox(page);
    const double scale = SaneDPI(dpi) / 72.0;
    // After this step y becomes deviceHeight minus scale times y, so the top of the page lands on
    // device row 0.
    const TPDFMatrix flip = SetMatrix(scale, 0, 0, -scale, 0, deviceHeight);
    const double w0 = box.Width();
    const double h0 = box.Height();
    TPDFMatrix rotate;
    switch (PageRotation(page)) {
    case 90:
        // At 90 degrees, (x, y) goes to (y, w0 - x). The corner (w0, 0) lands on the origin, and
        // the result is h0 wide and w0 high, matching the swapped raster sides.
        rotate = SetMatrix(0, -1, 1, 0, 0, w0);
        break;
    case 180:
        // At 180 degrees, (x, y) goes to (w0 - x, h0 - y).
        rotate = SetMatrix(-1, 0, 0, -1, w0, h0);
        break;
    case 270:
        // At 270 degrees, (x, y) goes to (h0 - y, x).
        rotate = SetMatrix(0, 1, -1, 0, h0, 0);
        break;
    // For a rotation of 0, rotate is left as constructed.
    default:
        break;
    }
    // MatrixMultiply applies its first argument first, so the nesting reads translate, rotate,
    // flip.
    return MatrixMultiply(MatrixMultiply(SetMatrix(1, 0, 0, 1, -box.X0, -box.Y0), rotate), flip);
}

void TPDFRenderer::RenderPageOn(TPDFGenericCanvas& canvas, const TPDFMatrix& pageToDevice,
                                int width, int height)
{
    // The per-render flags and the error text are reset first, so nothing is carried over from a
    // previous call.
    FInheritState = false;
    FErrorText.clear();
    DPI = SaneDPI(DPI);
    if (PageDictionary == nullptr)
        throw std::invalid_argument("no page to render");
    FDeviceWidth = width;
    FDeviceHeight = height;
    // FBaseCTM keeps the page matrix so that each annotation can start again from it.
    FCTM = pageToDevice;
    FBaseCTM = FCTM;
    FPictureSampling = canvas.PictureSampling();
    FColorSpaces.SetDeviceColors(canvas.WantsDeviceColors());
    RenderContent(canvas, PageDictionary, nullptr, nullptr);
}

void TPDFRenderer::DrawAnnotations(TPDFDictionary* page)
{
    TPDFArray* annots = page->GetArray("Annots");
    if (annots == nullptr || FCanvas == nullptr)
        return;
    // The page's resources are captured once, before any annotation renders, so every annotation
    // receives the resources that were current when the loop began.
    TPDFDictionary* pageResources = FResources;
    for (int i = 0; i < annots->Count(); ++i) {
        TPDFIndRef* ref = annots->Items(i)->AsIndRef();
        // Only indirect references in /Annots are drawn. Direct dictionaries, and references that
        // do not resolve to a dictionary, are skipped.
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
            NoteIfMemoryExhausted(e);
            // Only the first failure's text is kept, while NoteIfMemoryExhausted sees every
            // failure.
            if (FErrorText.empty())
                FErrorText = std::string("Rendering exception: ") + e.what();
        }
    }
}

void TPDFRenderer::DrawAnnotation(TPDFDictionary* annotation, TPDFDictionary* pageResources)
{
    const std::int32_t flags = annotation->GetInteger("F", 0);
    // FCTM is reset before the flag test, so each annotation, whether drawn or skipped, starts
    // from the page matrix rather than from whatever the previous one left behind.
    FCTM = FBaseCTM;
    // Setting either of these two flag bits skips the annotation entirely.
    if ((flags & 2) != 0 || (flags & 32) != 0)
        return;
    // An annotation in optional content that is off is not drawn (ISO 32000-1 12.5.2).
    if (!IsOptionalContentVisible(annotation->GetValue("OC", false)))
        return;
    TPDFArray* rect = annotation->GetArray("Rect");
    // /Rect needs exactly four numbers; its corners are then ordered so that left <= right and
    // bottom <= top.
    if (rect == nullptr || rect->Count() != 4 || !rect->AllNumeric())
        return;
    const double left = std::min(rect->NumberAt(0), rect->NumberAt(2));
    const double right = std::max(rect->NumberAt(0), rect->NumberAt(2));
    const double bottom = std::min(rect->NumberAt(1), rect->NumberAt(3));
    const double top = std::max(rect->NumberAt(1), rect->NumberAt(3));
    TPDFDictionary* ap = annotation->GetDictionary("AP");
    TPDFObject* normal = ap != nullptr ? ap->GetValue("N", false) : nullptr;
    // When there is no /AP /N, some subtypes are drawn from their own entries instead.
    if (normal == nullptr) {
        DrawAnnotationWithoutAppearance(annotation, pageResources, left, bottom, right, top);
        return;
    }
    TPDFIndRef* reference = nullptr;
    TPDFStream* appearance = nullptr;
    TPDFObject* resolvedNormal = normal->Owner()->ResolveObject(normal);
    // A dictionary /N holds one appearance per state, and /AS picks the state; an annotation
    // without /AS then draws nothing.
    if (resolvedNormal != nullptr && resolvedNormal->AsDictionary() != nullptr) {
        // /AS is looked at unresolved: a reference stands for the appearance stream itself.
        TPDFObject* state = annotation->GetValue("AS", false);
        if (state == nullptr)
            return;
        TPDFObject* entry = nullptr;
        // A reference that resolves to a name is looked up as a state; a reference that resolves
        // to anything else is taken as the appearance entry itself.
        if (state->AsIndRef() != nullptr) {
            TPDFObject* target = state->AsIndRef()->Resolve();
            if (target != nullptr && target->AsName() != nullptr)
                entry = resolvedNormal->AsDictionary()->GetValue(target->AsName()->Value, false);
            else
                entry = state;
        } else if (state->AsName() != nullptr) {
            entry = resolvedNormal->AsDictionary()->GetValue(state->AsName()->Value, false);
        }
        // The chosen entry must be an indirect reference, and that reference is passed on to
        // RenderContent together with its stream.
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
            // Non-finite /Matrix entries are read as 0.
            for (int i = 0; i < 6; ++i)
                v[i] = std::isfinite(m->NumberAt(i)) ? m->NumberAt(i) : 0.0;
            matrix = SetMatrix(v[0], v[1], v[2], v[3], v[4], v[5]);
            // An identity /Matrix counts as none, which skips both the extra transform and the
            // BBox clip below.
            hasMatrix =
                !(v[0] == 1 && v[1] == 0 && v[2] == 0 && v[3] == 1 && v[4] == 0 && v[5] == 0);
        }
    }
    double formBox[4] = {0, 0, 0, 0};
    double bx0 = bbox->NumberAt(0), by0 = bbox->NumberAt(1);
    double bx1 = bbox->NumberAt(2), by1 = bbox->NumberAt(3);
    {
        // Corners in any order are normalised.
        const TPDFPoint corners[4] = {
            TransformPoint(matrix, bx0, by0), TransformPoint(matrix, bx1, by0),
            TransformPoint(matrix, bx1, by1), TransformPoint(matrix, bx0, by1)};
        // These lines take the bounds of the mapped corners. For example, /Matrix 0 1 -1 0 0 0
        // applied to BBox 0 0 100 50 gives the corners (0, 0), (0, 100), (-50, 100) and (-50, 0),
        // so the box becomes -50 0 0 100.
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
        bx0 = minX;
        bx1 = maxX;
        by0 = minY;
        by1 = maxY;
    }

    TPDFGenericCanvas& canvas = *FCanvas;
    SaveState();
    ClipToRectangle(canvas, left, bottom, right, top, FillRuleEvenOdd);
    // The scale factors fit the mapped box to /Rect, and an axis with zero extent keeps a scale of
    // 1. For example, box 0 0 100 50 and Rect 200 300 400 400 give sx = sy = 2 and offsets 200 and
    // 300, so (100, 50) lands on (400, 400).
    const double sx = bx1 - bx0 != 0 ? (right - left) / (bx1 - bx0) : 1;
    const double sy = by1 - by0 != 0 ? (top - bottom) / (by1 - by0) : 1;
    const TPDFMatrix saved = FCTM;
    // Each product puts the new step in front of FCTM. A form point therefore passes through
    // /Matrix, then the scale, then the offset, and finally the page matrix.
    FCTM = MatrixMultiply(SetMatrix(1, 0, 0, 1, left - bx0 * sx, bottom - by0 * sy), FCTM);
    FCTM = MatrixMultiply(SetMatrix(sx, 0, 0, sy, 0, 0), FCTM);
    if (hasMatrix)
        FCTM = MatrixMultiply(matrix, FCTM);
    SyncCanvasMatrix();
    if (hasMatrix) {
        // This clip is set after FCTM includes /Matrix, so its corners are given in form space.
        // Without a /Matrix the BBox maps exactly onto /Rect, and the first clip already bounds
        // the drawing.
        ClipToRectangle(canvas, formBox[0], formBox[1], formBox[2], formBox[3], FillRuleNonZero);
    }
    FDefaultResources = pageResources;
    RenderContent(canvas, appearance, nullptr, reference);
    // FCTM is put back explicitly, in addition to RestoreState, so that the next annotation does
    // not inherit this one's scale.
    FCTM = saved;
    RestoreState(true);
}

void TPDFRenderer::ClipToRectangle(TPDFGenericCanvas& canvas, double left, double bottom,
                                   double right, double top, int rule)
{
    // The corners pass through MapPoint before they reach the canvas. The path is then closed,
    // marked as the pending clip with the given rule and ended without painting. For a single
    // rectangle, even-odd and nonzero give the same area.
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

// Gives the same sides as PageRasterSize, but rounded to the nearest pixel rather than up. For
// example, 101 points at 100 dpi gives 140 here, while RasterSide gives 141.
void TPDFRenderer::PageVectorSize(TPDFDictionary* page, double dpi, std::int64_t& width,
                                    std::int64_t& height)
{
    dpi = SaneDPI(dpi);
    const TPageBox box = ReadPageBox(page);
    double w = box.Width();
    double h = box.Height();
    const int rotation = PageRotation(page);
    if (rotation == 90 || rotation == 270)
        std::swap(w, h);
    auto side = [dpi](double extent) {
        const double exact = extent * dpi / 72.0;
        if (!std::isfinite(exact) || exact > 1e12)
            return std::int64_t{1} << 40;
        return std::max<std::int64_t>(static_cast<std::int64_t>(std::nearbyint(exact)), 1);
    };
    width = side(w);
    height = side(h);
}

namespace {

void AppendNumber(std::string& out, double value)
{
    char text[32];
    // Each number is written with four decimals and a trailing space, with non-finite values
    // written as 0. For example, 1.5 becomes "1.5000 ".
    std::snprintf(text, sizeof text, "%.4f ", std::isfinite(value) ? value : 0.0);
    out += text;
}

// A point and the operator that takes it ("m", "l").
void AppendPoint(std::string& out, double x, double y, const char* op)
{
    AppendNumber(out, x);
    AppendNumber(out, y);
    out += op;
    out += ' ';
}

// The colour operator of an annotation colour array (ISO 32000-1 12.5.2 /C, /IC): false when
// the array is missing, empty (transparent) or of no colour size.
bool AppendColor(std::string& out, TPDFArray* color, bool fill)
{
    if (color == nullptr || !color->AllNumeric())
        return false;
    const int n = color->Count();
    if (n != 1 && n != 3 && n != 4)
        return false;
    // Components are clamped to 0..1, and the count picks the operator: 1 for gray, 3 for RGB and
    // 4 for CMYK, lower case when filling. For example, [1 0 0] with fill gives "1.0000 0.0000
    // 0.0000 rg ".
    for (int i = 0; i < n; ++i)
        AppendNumber(out, std::clamp(color->NumberAt(i), 0.0, 1.0));
    out += n == 1 ? (fill ? "g " : "G ") : n == 3 ? (fill ? "rg " : "RG ") : (fill ? "k " : "K ");
    return true;
}

} // namespace

// Readers draw markup annotations that carry no appearance stream from their entries: text
// markup over its /QuadPoints (a highlight multiplies its colour into the page), squares,
// circles, ink strokes and lines with their border width (ISO 32000-1 12.5.6).
void TPDFRenderer::DrawAnnotationWithoutAppearance(TPDFDictionary* annotation,
                                                   TPDFDictionary* pageResources, double left,
                                                   double bottom, double right, double top)
{
    // The content is built as operator text, which is rendered at the end like a content stream.
    const std::string subtype = annotation->GetName("Subtype");
    double width = 1;
    if (TPDFDictionary* border = annotation->GetDictionary("BS"))
        width = border->GetNumber("W", 1);
    else if (TPDFArray* old = annotation->GetArray("Border"); old != nullptr && old->Count() >= 3)
        width = old->NumberAt(2, 1);
    // /BS /W takes precedence over the third entry of the older /Border array, and a width that is
    // non-finite or outside 0..1000 is read as 1.
    if (!std::isfinite(width) || width < 0 || width > 1000)
        width = 1;
    TPDFArray* color = annotation->GetArray("C");
    constexpr int MaxPoints = 100000; // a bound on the text made from one annotation

    std::string content;
    bool multiply = false;
    if (subtype == "Highlight" || subtype == "Underline" || subtype == "StrikeOut" ||
        subtype == "Squiggly") {
        TPDFArray* quads = annotation->GetArray("QuadPoints");
        // The array needs at least one quadrilateral of eight numbers and at most MaxPoints
        // entries; numbers past the last full group of eight are ignored.
        if (quads == nullptr || quads->Count() < 8 || !quads->AllNumeric() ||
            quads->Count() > MaxPoints)
            return;
        // A highlight fills, the others stroke, in the annotation's colour.
        const bool highlight = subtype == "Highlight";
        // Without a usable /C, underline, strike-out and squiggly draw nothing, while a highlight
        // falls back to yellow.
        if (!AppendColor(content, color, highlight)) {
            if (!highlight)
                return;
            content += "1 1 0 rg "; // the usual marker yellow
        }
        multiply = highlight;
        for (int q = 0; q + 8 <= quads->Count(); q += 8) {
            // Corners in the order writers use: upper left, upper right, lower left, lower right.
            const double x1 = quads->NumberAt(q), y1 = quads->NumberAt(q + 1);
            const double x2 = quads->NumberAt(q + 2), y2 = quads->NumberAt(q + 3);
            const double x3 = quads->NumberAt(q + 4), y3 = quads->NumberAt(q + 5);
            const double x4 = quads->NumberAt(q + 6), y4 = quads->NumberAt(q + 7);
            // The fill visits upper left, upper right, lower right and lower left in turn, so it
            // goes round the quad instead of crossing it.
            if (highlight) {
                AppendPoint(content, x1, y1, "m");
                AppendPoint(content, x2, y2, "l");
                AppendPoint(content, x4, y4, "l");
                AppendPoint(content, x3, y3, "l");
                content += "h f ";
                continue;
            }
            // A line along the lower edge (underline, squiggly) or the middle (strike-out),
            // one fourteenth of the box high.
            const double height = std::hypot(x1 - x3, y1 - y3);
            // For example, an upper left of (0, 14) over a lower left of (0, 0) gives a height of
            // 14 and a line width of 1. The underline then sits at y = 1 and a strike-out at y =
            // 7. Thin boxes keep a minimum width of 0.5.
            const double thick = std::max(height / 14, 0.5);
            const double t = subtype == "StrikeOut" ? 0.5 : 1.0 / 14;
            const double ax = x3 + (x1 - x3) * t, ay = y3 + (y1 - y3) * t;
            const double bx = x4 + (x2 - x4) * t, by = y4 + (y2 - y4) * t;
            AppendNumber(content, thick);
            content += "w ";
            if (subtype == "Squiggly") {
                // A zigzag of steps as wide as it is high.
                const double length = std::hypot(bx - ax, by - ay);
                const int steps = std::clamp(static_cast<int>(length / (thick * 3)), 1, 2000);
                const double ux = (bx - ax) / steps, uy = (by - ay) / steps;
                // The offset is the unit vector from the lower edge toward the upper edge, times
                // the thickness, and odd vertices are lifted by it. The 1e-9 floor avoids a
                // division by zero for a flat quad.
                const double nx = (x1 - x3) / std::max(height, 1e-9) * thick;
                const double ny = (y1 - y3) / std::max(height, 1e-9) * thick;
                for (int k = 0; k <= steps; ++k) {
                    const double up = (k % 2) != 0 ? 1.0 : 0.0;
                    AppendPoint(content, ax + ux * k + nx * up, ay + uy * k + ny * up,
                                k == 0 ? "m" : "l");
                }
            } else {
                AppendPoint(content, ax, ay, "m");
                AppendPoint(content, bx, by, "l");
            }
            content += "S ";
        }
    } else if (subtype == "Square" || subtype == "Circle") {
        const bool interior = AppendColor(content, annotation->GetArray("IC"), true);
        // A border needs both a colour and a positive width.
        const bool border = AppendColor(content, color, false) && width > 0;
        if (!interior && !border)
            return;
        // The rectangle is inset by half the border width so the stroke stays inside /Rect. For
        // example, Rect 0 0 100 50 with width 4 draws 2 2 98 48. A border too wide for its
        // rectangle draws nothing.
        const double inset = width / 2;
        const double x0 = left + inset, x1 = right - inset;
        const double y0 = bottom + inset, y1 = top - inset;
        if (x1 <= x0 || y1 <= y0)
            return;
        AppendNumber(content, width);
        content += "w ";
        if (subtype == "Square") {
            for (const double v : {x0, y0, x1 - x0, y1 - y0})
                AppendNumber(content, v);
            content += "re ";
        } else {
            // An ellipse of four Bezier quarters.
            constexpr double k = 0.5523;
            const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
            const double rx = (x1 - x0) / 2, ry = (y1 - y0) / 2;
            // The array holds 26 numbers: the rightmost start point, then four groups of six. Each
            // group gives two control points and an end point, going counterclockwise through the
            // top, the left and the bottom back to the start. The control points sit k times the
            // radius along each tangent.
            const double points[] = {
                cx + rx, cy,          cx + rx,     cy + ry * k, cx + rx * k, cy + ry, cx,
                cy + ry, cx - rx * k, cy + ry,     cx - rx,     cy + ry * k, cx - rx, cy,
                cx - rx, cy - ry * k, cx - rx * k, cy - ry,     cx,          cy - ry, cx + rx * k,
                cy - ry, cx + rx,     cy - ry * k, cx + rx,     cy};
            AppendPoint(content, points[0], points[1], "m");
            // The loop starts each group at i = 2, 8, 14 and 20.
            for (int i = 2; i < 26; i += 6) {
                for (int j = 0; j < 6; ++j)
                    AppendNumber(content, points[i + j]);
                content += "c ";
            }
            content += "h ";
        }
        // The shape is both filled and stroked when it has an interior and a border, only filled
        // with just an interior, and only stroked with just a border.
        content += interior && border ? "B " : interior ? "f " : "S ";
    } else if (subtype == "Ink" || subtype == "Line" || subtype == "PolyLine" ||
               subtype == "Polygon") {
        if (!AppendColor(content, color, false) || width <= 0)
            return;
        AppendNumber(content, width);
        // The stroke uses round caps and round joins.
        content += "w 1 J 1 j ";
        std::vector<TPDFArray*> lines;
        if (subtype == "Ink") {
            TPDFArray* ink = annotation->GetArray("InkList");
            // Each /InkList entry is resolved. Entries that are not arrays are skipped, and at
            // most MaxPoints entries are read.
            for (int i = 0; ink != nullptr && i < ink->Count() && i < MaxPoints; ++i) {
                TPDFObject* item = ink->Items(i);
                TPDFObject* resolved =
                    item != nullptr ? item->Owner()->ResolveObject(item) : nullptr;
                if (resolved != nullptr && resolved->AsArray() != nullptr)
                    lines.push_back(resolved->AsArray());
            }
        } else {
            // /Line takes its points from /L, while the other two subtypes take theirs from
            // /Vertices. A missing array is pushed as null and skipped below.
            lines.push_back(annotation->GetArray(subtype == "Line" ? "L" : "Vertices"));
        }
        int points = 0;
        for (TPDFArray* line : lines) {
            // A stroke needs at least two points; a trailing odd number is ignored.
            if (line == nullptr || line->Count() < 4 || !line->AllNumeric())
                continue;
            // points counts across all strokes, so the total written is bounded by MaxPoints.
            for (int i = 0; i + 2 <= line->Count() && points < MaxPoints; i += 2, ++points) {
                AppendPoint(content, line->NumberAt(i), line->NumberAt(i + 1), i == 0 ? "m" : "l");
            }
            if (subtype == "Polygon")
                content += "h ";
        }
        if (points == 0)
            return;
        content += "S ";
    } else {
        // Any other subtype without an appearance is not drawn.
        return;
    }

    TPDFGenericCanvas& canvas = *FCanvas;
    SaveState();
    // Markup is drawn within its rectangle, as its appearance would be.
    ClipToRectangle(canvas, left, bottom, right, top, FillRuleEvenOdd);
    FDefaultResources = pageResources;
    // Inheriting sets a fresh state for the generated content: gray colour spaces, /CA as both
    // alphas, and Multiply blending for highlights. The flag is cleared right after the render so
    // that later content does not pick this state up.
    FInheritState = true;
    FInheritedState = TPDFGraphicsState();
    FInheritedState.FillColorSpace = &FColorSpaces.DeviceGray();
    FInheritedState.StrokeColorSpace = &FColorSpaces.DeviceGray();
    const double alpha = std::clamp(annotation->GetNumber("CA", 1.0), 0.0, 1.0);
    // A NaN /CA passes through std::clamp unchanged, so the check here catches it and reads it as
    // 1.
    FInheritedState.FillAlpha = std::isfinite(alpha) ? alpha : 1.0;
    FInheritedState.StrokeAlpha = FInheritedState.FillAlpha;
    if (multiply)
        FInheritedState.BlendMode = TPDFBlendMode::Multiply;
    RenderContent(canvas, annotation, &content, nullptr);
    FInheritState = false;
    RestoreState(true);
}

} // namespace vintrel
