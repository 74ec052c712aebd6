// EPS output of transparency: groups and soft masks are drawn on a raster of their area by the
// raster surface, and the raster goes into the file as one picture. PostScript has no alpha,
// so the picture's coverage becomes a 1-bit mask; blend modes are drawn as Normal, which is
// what they give over the white page they mostly lie on.
#include "vintrel/render/EPSExport.h"

#include "EPSCapture.h"
#include "Paint.h"

#include "vintrel/render/PDFBitmap.h"
#include "vintrel/render/SoftMask.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace vintrel {

namespace {

// A paint sharing the pattern of `paint`, its limits in the raster's pixels. Its pattern
// matrix is placed for the raster only while it paints (see TPlacedPattern).
std::shared_ptr<const TPDFPaint> PaintForRaster(const TPDFPaint& paint,
                                                const std::function<TPDFPoint(TPDFPoint)>& map)
{
    auto copy = std::make_shared<TPDFPaint>(cairo_pattern_reference(paint.Pattern));
    copy->HasBackground = paint.HasBackground;
    copy->Background = paint.Background;
    for (const auto& polygon : paint.Limits) {
        std::vector<TPDFPoint> mapped;
        mapped.reserve(polygon.size());
        for (const TPDFPoint& p : polygon)
            mapped.push_back(map(p));
        copy->Limits.push_back(std::move(mapped));
    }
    return copy;
}

// Places a page-space pattern for the raster's pixels for as long as it lives.
class TPlacedPattern
{
public:
    TPlacedPattern(const TPDFPaint* paint, const cairo_matrix_t& pixelsToPage)
        : FPattern(paint != nullptr ? paint->Pattern : nullptr)
    {
        if (FPattern == nullptr)
            return;
        cairo_pattern_get_matrix(FPattern, &FSaved);
        cairo_matrix_t placed;
        cairo_matrix_multiply(&placed, &pixelsToPage, &FSaved);
        cairo_pattern_set_matrix(FPattern, &placed);
    }
    ~TPlacedPattern()
    {
        if (FPattern != nullptr)
            cairo_pattern_set_matrix(FPattern, &FSaved);
    }
    TPlacedPattern(const TPlacedPattern&) = delete;
    TPlacedPattern& operator=(const TPlacedPattern&) = delete;

private:
    cairo_pattern_t* FPattern;
    cairo_matrix_t FSaved{};
};

} // namespace

TPDFGenericCanvas& TPDFEPSExport::CaptureSurface() noexcept
{
    return *FCapture->Surface;
}

// Maps a page point (y up) to raster pixels (rows down) from the capture's top-left corner; with
// X0 = 100, Y1 = 500 and Scale 2, the point (110, 490) lands on pixel (20, 20).
TPDFPoint TPDFEPSExport::ToCapture(double x, double y) const noexcept
{
    return {(x - FCapture->X0) * FCapture->Scale, (FCapture->Y1 - y) * FCapture->Scale};
}

// The area is first cut to the clip of the current level and to the output box, so the raster
// holds only what can show.
void TPDFEPSExport::BeginCapture(double x0, double y0, double x1, double y1, bool forGroup)
{
    const TLevel& level = Top();
    x0 = std::max({std::min(x0, x1), level.ClipX0, FBoxX0});
    y0 = std::max({std::min(y0, y1), level.ClipY0, FBoxY0});
    x1 = std::min({std::max(x0, x1), level.ClipX1, FBoxX1});
    y1 = std::min({std::max(y0, y1), level.ClipY1, FBoxY1});
    // An empty, inverted or non-finite area gets a one-unit raster at its corner instead; a NaN
    // anywhere makes the sum non-finite, so that single test catches every coordinate.
    if (!(x1 > x0) || !(y1 > y0) || !std::isfinite(x0 + y0 + x1 + y1)) {
        // Nothing of it can show; a tiny raster keeps the bookkeeping the same.
        x1 = x0 = std::isfinite(x0) ? x0 : 0;
        y1 = y0 = std::isfinite(y0) ? y0 : 0;
        x1 += 1;
        y1 += 1;
    }
    // Keeps the raster within MaxRasterPixels by shrinking the scale by the square root of the
    // excess; an area four times the limit halves the scale, which halves each side and quarters
    // the pixel count.
    double scale = RasterScale;
    const double area = (x1 - x0) * (y1 - y0) * scale * scale;
    if (area > MaxRasterPixels)
        scale *= std::sqrt(MaxRasterPixels / area);
    // Sides are rounded up and clamped to 1..MaxSide, so the raster can reach past the requested
    // area; X1 and Y0 below are recomputed from the whole pixels (10.3 units at scale 2 gives 21
    // pixels, so X1 = X0 + 10.5) and the placement then matches the bitmap.
    const int width =
        std::clamp(static_cast<int>(std::ceil((x1 - x0) * scale)), 1, TPDFBitmap::MaxSide);
    const int height =
        std::clamp(static_cast<int>(std::ceil((y1 - y0) * scale)), 1, TPDFBitmap::MaxSide);
    FCapture = std::make_unique<TCapture>(width, height);
    TCapture& capture = *FCapture;
    capture.X0 = x0;
    capture.Y1 = y1;
    capture.X1 = x0 + width / scale;
    capture.Y0 = y1 - height / scale;
    capture.Scale = scale;
    capture.ForGroup = forGroup;
    // The raster starts with the state of the PostScript.
    TPDFPicasso& surface = *capture.Surface;
    surface.SetFillColor(FFillColor);
    surface.SetFillAlpha(FFillAlpha);
    surface.SetStrokeColor(FStrokeColor);
    surface.SetStrokeAlpha(FStrokeAlpha);
    surface.SetLineWidth(FLineWidth * scale);
    surface.SetLineCap(FLineCap);
    surface.SetLineJoin(FLineJoin);
    surface.SetMiterLimit(FMiterLimit);
    surface.SetDash(FDash, FDashPhase);
    surface.SetFillRule(FFillRule);
    SetFillPaint(FFillPaint);
    SetStrokePaint(FStrokePaint);
    SetSoftMask(FSoftMask);
}

void TPDFEPSExport::EndCapture()
{
    // Moving the capture out leaves FCapture null, so setters called from here on reach only the
    // PostScript state; the surface is destroyed before its pixels are read.
    std::unique_ptr<TCapture> capture = std::move(FCapture);
    capture->Surface.reset();
    const TPDFBitmap& picture = capture->Bitmap;
    bool any = false;
    const std::uint8_t* data = picture.Data();
    // The scan stops at the first pixel with any non-zero byte; a raster that stays fully zero
    // writes nothing to the file.
    for (int y = 0; y < picture.Height() && !any; ++y) {
        const auto* row = data + static_cast<std::ptrdiff_t>(y) * picture.Stride();
        for (int x = 0; x < picture.Width() && !any; ++x)
            any = row[4 * x + 3] != 0 || row[4 * x] != 0 || row[4 * x + 1] != 0 ||
                  row[4 * x + 2] != 0;
    }
    if (!any)
        return;
    WriteSave();
    // The three corners are top-left, top-right and bottom-left in page space, matching the
    // bitmap's rows running down from Y1; the picture is passed as its own mask.
    if (WritePlacement(capture->X0, capture->Y1, capture->X1, capture->Y1, capture->X0,
                       capture->Y0))
        WriteImage(picture, &picture, ImageLabel(picture, &picture));
    WriteRestore();
}

// `kind` selects the paint: 0 strokes, 1 fills, 2 fills and strokes, 3 paints `everywhere` over
// the whole raster. pixelsToPage inverts ToCapture, so pixel (20, 20) maps back to (110, 490) in
// the example above.
void TPDFEPSExport::CapturePaint(int kind, const TPDFPaint* everywhere, double alpha)
{
    TCapture& capture = *FCapture;
    cairo_matrix_t pixelsToPage;
    cairo_matrix_init(&pixelsToPage, 1 / capture.Scale, 0, 0, -1 / capture.Scale, capture.X0,
                      capture.Y1);
    if (kind == 3) {
        // The placed pattern is declared after `paint`, so it is destroyed first and restores the
        // matrix while `paint` still holds the pattern.
        const auto paint = PaintForRaster(*everywhere, [this](TPDFPoint p) {
            return ToCapture(p.x, p.y);
        });
        TPlacedPattern placed(paint.get(), pixelsToPage);
        capture.Surface->PaintEverywhere(*paint, alpha);
        return;
    }
    // The fill paint is placed unless only stroking and the stroke paint unless only filling; both
    // matrices return to page space when these objects go out of scope after painting.
    TPlacedPattern fill(kind != 0 ? capture.FillPaint.get() : nullptr, pixelsToPage);
    TPlacedPattern stroke(kind != 1 ? capture.StrokePaint.get() : nullptr, pixelsToPage);
    if (kind == 0)
        capture.Surface->StrokePath();
    else if (kind == 1)
        capture.Surface->FillPath();
    else
        capture.Surface->FillStrokePath();
}

void TPDFEPSExport::CapturePaintMask(const TPDFBitmap& mask, TPDFPoint p1, TPDFPoint p2,
                                     TPDFPoint p3)
{
    TCapture& capture = *FCapture;
    cairo_matrix_t pixelsToPage;
    cairo_matrix_init(&pixelsToPage, 1 / capture.Scale, 0, 0, -1 / capture.Scale, capture.X0,
                      capture.Y1);
    TPlacedPattern fill(capture.FillPaint.get(), pixelsToPage);
    capture.Surface->FillMask(mask, p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
}

void TPDFEPSExport::SetBlendMode(TPDFBlendMode mode)
{
    FBlendMode = mode;
    if (FCapture)
        FCapture->Surface->SetBlendMode(mode);
}

void TPDFEPSExport::SetSoftMask(std::shared_ptr<const TPDFSoftMaskImage> mask)
{
    FSoftMask = std::move(mask);
    // Without a raster, a new mask opens one over the current clip; BeginCapture ends by calling
    // this method again with the raster in place, and that call places the mask.
    if (FSoftMask != nullptr && FCapture == nullptr) {
        BeginCapture(Top().ClipX0, Top().ClipY0, Top().ClipX1, Top().ClipY1, false);
        return;
    }
    if (FCapture == nullptr)
        return;
    TCapture& capture = *FCapture;
    // Clearing the mask ends a capture opened for the mask, but not one opened for a group or one
    // with groups still open.
    if (FSoftMask == nullptr) {
        capture.MaskSource = nullptr;
        capture.Surface->SetSoftMask(nullptr);
        if (!capture.ForGroup && capture.Groups == 0)
            EndCapture();
        return;
    }
    // The same mask object set again (each text run, each object) keeps the resampled copy already
    // on the raster.
    if (capture.MaskSource == FSoftMask.get())
        return;
    // The mask was made one sample per point in page space (y up); the raster needs it per
    // pixel, rows down.
    const TPDFBitmap& source = FSoftMask->Mask;
    const int width = capture.Bitmap.Width();
    const int height = capture.Bitmap.Height();
    auto placed = std::make_shared<TPDFSoftMaskImage>(0, 0, width, height);
    std::uint8_t* out = placed->Mask.MutableData();
    const std::uint8_t* in = source.Data();
    // Each raster pixel takes the mask sample under its centre. The mask's rows count up in page
    // space, so the page y is used directly. With Scale 2, X0 = 100 and mask X = 90, pixel 0 has
    // its centre at x = 100.25, which gives sample column 10. Samples outside the mask give 0,
    // which hides the pixel.
    for (int j = 0; j < height; ++j) {
        const double y = capture.Y1 - (j + 0.5) / capture.Scale;
        const int my = static_cast<int>(std::floor(y)) - FSoftMask->Y;
        std::uint8_t* row = out + static_cast<std::ptrdiff_t>(j) * placed->Mask.Stride();
        for (int i = 0; i < width; ++i) {
            const double x = capture.X0 + (i + 0.5) / capture.Scale;
            const int mx = static_cast<int>(std::floor(x)) - FSoftMask->X;
            row[i] = mx >= 0 && my >= 0 && mx < source.Width() && my < source.Height()
                         ? in[static_cast<std::ptrdiff_t>(my) * source.Stride() + mx]
                         : 0;
        }
    }
    capture.MaskSource = FSoftMask.get();
    capture.Surface->SetSoftMask(std::move(placed));
}

void TPDFEPSExport::BeginGroup(double x0, double y0, double x1, double y1)
{
    // Only the outermost group sizes the raster; nested groups, and groups inside a mask capture,
    // draw on the existing raster, and Groups counts how many are open.
    if (FCapture == nullptr)
        BeginCapture(x0, y0, x1, y1, true);
    const TPDFPoint a = ToCapture(x0, y0);
    const TPDFPoint b = ToCapture(x1, y1);
    FCapture->Surface->BeginGroup(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x),
                                  std::max(a.y, b.y));
    ++FCapture->Groups;
}

void TPDFEPSExport::EndGroup(double alpha)
{
    if (FCapture == nullptr)
        return;
    FCapture->Surface->EndGroup(alpha);
    // The capture ends with the last open group only when it was begun for a group and no soft
    // mask is in force; a mask capture outlives its groups.
    if (--FCapture->Groups <= 0 && FCapture->ForGroup && FSoftMask == nullptr)
        EndCapture();
}

void TPDFEPSExport::SetFillPaint(std::shared_ptr<const TPDFPaint> paint)
{
    // The page-space paint is kept for the PostScript output and for remapping into a later
    // raster; while capturing, the raster gets a copy with its limits in pixels.
    FFillPaint = std::move(paint);
    if (FCapture) {
        FCapture->FillPaint = FFillPaint ? PaintForRaster(*FFillPaint, [this](TPDFPoint p) {
            return ToCapture(p.x, p.y);
        })
                                         : nullptr;
        FCapture->Surface->SetFillPaint(FCapture->FillPaint);
    }
}

void TPDFEPSExport::SetStrokePaint(std::shared_ptr<const TPDFPaint> paint)
{
    FStrokePaint = std::move(paint);
    if (FCapture) {
        FCapture->StrokePaint = FStrokePaint ? PaintForRaster(*FStrokePaint, [this](TPDFPoint p) {
            return ToCapture(p.x, p.y);
        })
                                             : nullptr;
        FCapture->Surface->SetStrokePaint(FCapture->StrokePaint);
    }
}

void TPDFEPSExport::SetFillColor(TColor color)
{
    FFillColor = color;
    if (FCapture)
        FCapture->Surface->SetFillColor(color);
}

void TPDFEPSExport::SetFillAlpha(double alpha)
{
    FFillAlpha = alpha;
    if (FCapture)
        FCapture->Surface->SetFillAlpha(alpha);
}

void TPDFEPSExport::SetStrokeColor(TColor color)
{
    FStrokeColor = color;
    if (FCapture)
        FCapture->Surface->SetStrokeColor(color);
}

void TPDFEPSExport::SetStrokeAlpha(double alpha)
{
    FStrokeAlpha = alpha;
    if (FCapture)
        FCapture->Surface->SetStrokeAlpha(alpha);
}

void TPDFEPSExport::SetLineWidth(double width)
{
    FLineWidth = width;
    // Line width is given in page units, so the raster gets it scaled to pixels; the unscaled
    // value is kept for a later capture.
    if (FCapture)
        FCapture->Surface->SetLineWidth(width * FCapture->Scale);
}

void TPDFEPSExport::SetLineCap(int cap)
{
    FLineCap = cap;
    if (FCapture)
        FCapture->Surface->SetLineCap(cap);
}

void TPDFEPSExport::SetLineJoin(int join)
{
    FLineJoin = join;
    if (FCapture)
        FCapture->Surface->SetLineJoin(join);
}

void TPDFEPSExport::SetMiterLimit(double limit)
{
    FMiterLimit = limit;
    if (FCapture)
        FCapture->Surface->SetMiterLimit(limit);
}

void TPDFEPSExport::SetFillRule(int rule)
{
    FFillRule = rule;
    if (FCapture)
        FCapture->Surface->SetFillRule(rule);
}

void TPDFEPSExport::SetClipPending(int rule)
{
    // While capturing, the clip goes only to the raster surface; otherwise the rule is kept in
    // FClipPending for the PostScript output.
    if (FCapture) {
        FCapture->Surface->SetClipPending(rule);
        return;
    }
    FClipPending = rule;
}

void TPDFEPSExport::SetImageInterpolation(bool smoothWhenEnlarged)
{
    if (FCapture)
        FCapture->Surface->SetImageInterpolation(smoothWhenEnlarged);
}

} // namespace vintrel
