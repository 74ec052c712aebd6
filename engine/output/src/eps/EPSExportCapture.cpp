// EPS output of transparency. With the page's shadow, groups, soft masks and blend modes draw
// on it, and the pixels they changed go into the file as one opaque picture under a 1-bit mask
// of those pixels. Without it (a page too large), they draw on a raster of their own area,
// whose dithered coverage becomes the mask, and blend modes are drawn as Normal, which is
// what they give over the white page they mostly lie on.
#include "eps/EPSExport.h"

#include "eps/EPSCapture.h"

#include "vintrel/render/PDFBitmap.h"
#include "vintrel/render/PaintPlacement.h"
#include "vintrel/render/SoftMask.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace vintrel {

std::shared_ptr<const TPDFSoftMaskImage> EPSPlaceSoftMask(const TPDFSoftMaskImage& mask,
                                                          double x0, double y1, double scale,
                                                          int width, int height)
{
    // Only the pixels over the mask's own area: it is 0 everywhere else.
    const TPDFBitmap& source = mask.Mask;
    // Clamps to [0, limit] before the cast, so a mask lying partly or wholly off the raster gives
    // an empty or shortened span instead of indices outside it; the arguments are already floored
    // or ceiled, so the truncation drops nothing.
    const auto clampTo = [](double v, int limit) {
        return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(limit)));
    };
    // The raster columns and rows the mask's area covers. For example, with x0 = 0, scale 2,
    // mask.X = 10 and a source 5 wide, i0 = 20 and i1 = 30.
    const int i0 = clampTo(std::floor((mask.X - x0) * scale), width);
    const int i1 = clampTo(std::ceil((mask.X + source.Width() - x0) * scale), width);
    // Raster rows run down from y1, so the mask's top edge (mask.Y plus its height) gives the
    // first row and mask.Y the last.
    const int j0 = clampTo(std::floor((y1 - (mask.Y + source.Height())) * scale), height);
    const int j1 = clampTo(std::ceil((y1 - mask.Y) * scale), height);
    // The placed mask starts at (i0, j0) in raster pixels and is never narrower or lower than one
    // pixel, even when the span is empty.
    auto placed =
        std::make_shared<TPDFSoftMaskImage>(i0, j0, std::max(i1 - i0, 1), std::max(j1 - j0, 1));
    std::uint8_t* out = placed->Mask.MutableData();
    const std::uint8_t* in = source.Data();
    // Each raster pixel takes the source sample holding its centre, with no filtering. In the
    // example above, pixel 20 has its centre at x = 10.25, which gives mx = 0.
    for (int j = j0; j < j1; ++j) {
        const double y = y1 - (j + 0.5) / scale;
        // Source rows go up the page from mask.Y, so a row index is a page-space y less mask.Y.
        const int my = static_cast<int>(std::floor(y)) - mask.Y;
        std::uint8_t* row = out + static_cast<std::ptrdiff_t>(j - j0) * placed->Mask.Stride();
        for (int i = i0; i < i1; ++i) {
            const double x = x0 + (i + 0.5) / scale;
            const int mx = static_cast<int>(std::floor(x)) - mask.X;
            row[i - i0] = mx >= 0 && my >= 0 && mx < source.Width() && my < source.Height()
                              ? in[static_cast<std::ptrdiff_t>(my) * source.Stride() + mx]
                              : 0;
        }
    }
    return placed;
}

// FCapture must exist and have a surface of its own; a capture on the shadow has none, so callers
// test Surface first.
TPDFGenericCanvas& TPDFEPSExport::CaptureSurface() noexcept
{
    return *FCapture->Surface;
}

// Page space to raster pixels: x counts from X0, and y counts down from Y1. With X0 = 100, Y1 =
// 500 and Scale 2, the page point (110, 490) becomes (20, 20).
TPDFPoint TPDFEPSExport::ToCapture(double x, double y) const noexcept
{
    return {(x - FCapture->X0) * FCapture->Scale, (FCapture->Y1 - y) * FCapture->Scale};
}

// Crops the requested rectangle to the current clip bounds and the page box, whichever corners are
// given, before sizing anything.
void TPDFEPSExport::BeginCapture(double x0, double y0, double x1, double y1, bool forGroup)
{
    const TLevel& level = Top();
    const double left = std::min(x0, x1), right = std::max(x0, x1);
    const double bottom = std::min(y0, y1), top = std::max(y0, y1);
    x0 = std::max({left, level.ClipX0, FBoxX0});
    y0 = std::max({bottom, level.ClipY0, FBoxY0});
    x1 = std::min({right, level.ClipX1, FBoxX1});
    y1 = std::min({top, level.ClipY1, FBoxY1});
    // An empty or non-finite crop becomes a 1 by 1 point area at a finite corner (or at 0), so the
    // capture and its later end still happen.
    if (!(x1 > x0) || !(y1 > y0) || !std::isfinite(x0 + y0 + x1 + y1)) {
        // Nothing of it can show; a tiny raster keeps the bookkeeping the same.
        x1 = x0 = std::isfinite(x0) ? x0 : 0;
        y1 = y0 = std::isfinite(y0) ? y0 : 0;
        x1 += 1;
        y1 += 1;
    }
    // On the shadow the capture keeps only a copy of the shadow's pixels under the area. It gets
    // no surface: drawing goes on the shadow itself, and EndCapture compares the two.
    if (Shadow()) {
        // The content draws on the shadow; the area's pixels as they were tell which ones it
        // changed when it ends.
        int rect[4];
        ShadowRect(x0, y0, x1, y1, rect);
        FCapture =
            std::make_unique<TCapture>(Shadow()->Copy(rect), rect[0], rect[1], rect[2], rect[3]);
        FCapture->ForGroup = forGroup;
        FCapture->Scale = Shadow()->Scale();
        FCapture->X0 = FShadowX0;
        FCapture->Y1 = FShadowY1;
        return;
    }
    double scale = RasterScale;
    const double area = (x1 - x0) * (y1 - y0) * scale * scale;
    // Shrinks the scale so the pixel count stays within MaxRasterPixels. A 3000 by 3000 point area
    // at scale 2 would take 36,000,000 pixels; the scale drops to about 1.365, about 4096 pixels a
    // side.
    if (area > MaxRasterPixels)
        scale *= std::sqrt(MaxRasterPixels / area);
    const int width =
        std::clamp(static_cast<int>(std::ceil((x1 - x0) * scale)), 1, TPDFBitmap::MaxSide);
    const int height =
        std::clamp(static_cast<int>(std::ceil((y1 - y0) * scale)), 1, TPDFBitmap::MaxSide);
    FCapture = std::make_unique<TCapture>(width, height);
    TCapture& capture = *FCapture;
    capture.X0 = x0;
    capture.Y1 = y1;
    // The far edges come from the rounded-up pixel counts, so the picture placed later covers
    // exactly the raster's pixels, which can reach slightly past the cropped area.
    capture.X1 = x0 + width / scale;
    capture.Y0 = y1 - height / scale;
    capture.Scale = scale;
    capture.ForGroup = forGroup;
    // The raster starts with the state of the PostScript.
    TPDFPicasso& surface = *capture.Surface;
    const TVectorState& state = State();
    surface.SetFillColor(state.FillColor);
    surface.SetFillAlpha(state.FillAlpha);
    surface.SetStrokeColor(state.StrokeColor);
    surface.SetStrokeAlpha(state.StrokeAlpha);
    // Widths and the pen go into pixels; the pen's y terms are negated because pixel rows run down
    // the page.
    surface.SetLineWidth(state.LineWidth * scale);
    surface.SetPenShape(state.Pen[0] * scale, -state.Pen[1] * scale, state.Pen[2] * scale,
                        -state.Pen[3] * scale, state.PenUserWidth);
    surface.SetLineCap(state.LineCap);
    surface.SetLineJoin(state.LineJoin);
    surface.SetMiterLimit(state.MiterLimit);
    surface.SetDash(state.Dash, state.DashPhase);
    surface.SetFillRule(state.FillRule);
    // Paints are re-placed through ToCapture, so their limits are in this raster's pixels.
    capture.FillPaint =
        state.FillPaint ? PaintWithMappedLimits(*state.FillPaint,
                                                [this](TPDFPoint p) { return ToCapture(p.x, p.y); })
                        : nullptr;
    surface.SetFillPaint(capture.FillPaint);
    capture.StrokePaint =
        state.StrokePaint
            ? PaintWithMappedLimits(*state.StrokePaint,
                                    [this](TPDFPoint p) { return ToCapture(p.x, p.y); })
            : nullptr;
    surface.SetStrokePaint(capture.StrokePaint);
    // MaskSource records which soft mask is placed, so that SetSoftMask can skip resampling the
    // same mask again.
    if (state.SoftMask != nullptr) {
        capture.MaskSource = state.SoftMask.get();
        surface.SetSoftMask(
            EPSPlaceSoftMask(*state.SoftMask, capture.X0, capture.Y1, scale, width, height));
    }
}

void TPDFEPSExport::EndCapture()
{
    // Moving the capture out leaves FCapture null, so the writes below go to the PostScript and
    // not back into a capture.
    std::unique_ptr<TCapture> capture = std::move(FCapture);
    if (!capture->Surface) {
        WriteShadowChanges(*capture);
        return;
    }
    capture->Surface.reset();
    const TPDFBitmap& picture = capture->Bitmap;
    bool any = false;
    const std::uint8_t* data = picture.Data();
    // Looks for any pixel with a non-zero byte; if every pixel is zero, the raster drew nothing
    // and nothing is written.
    for (int y = 0; y < picture.Height() && !any; ++y) {
        const auto* row = data + static_cast<std::ptrdiff_t>(y) * picture.Stride();
        for (int x = 0; x < picture.Width() && !any; ++x)
            any = row[4 * x + 3] != 0 || row[4 * x] != 0 || row[4 * x + 1] != 0 ||
                  row[4 * x + 2] != 0;
    }
    if (!any)
        return;
    // The q/Q pair surrounds the placement's cm. WriteRestore runs even when a singular placement
    // skips the image, so the levels stay balanced.
    WriteSave();
    // The unit square goes from the raster's top-left corner (X0, Y1), across to (X1, Y1) and down
    // to (X0, Y0), matching its rows running downward. The picture is its own ARGB32 coverage
    // mask.
    if (WritePlacement(capture->X0, capture->Y1, capture->X1, capture->Y1, capture->X0,
                       capture->Y0))
        WriteImage(picture, &picture, ImageLabel(picture, &picture));
    WriteRestore();
}

void TPDFEPSExport::EndCaptureWhenDone()
{
    // A capture stays while a group is open inside it or a soft mask is set.
    if (FCapture == nullptr || FCapture->Groups > 0 || State().SoftMask != nullptr)
        return;
    // Without a shadow blend modes are drawn as Normal and never start a raster.
    if (Shadow() && State().BlendMode != TPDFBlendMode::Normal)
        return;
    // Levels opened on the raster since it began have no "q" in the file: it then lasts
    // until the level it began in closes. A group's content closes its own levels.
    if (!FCapture->ForGroup && FCapture->OpenLevels != 0)
        return;
    EndCapture();
}

// Kind 3 paints `everywhere` over the raster; kinds 0 to 2 stroke, fill, or do both on the
// raster's path.
void TPDFEPSExport::CapturePaint(int kind, const TPDFPaint* everywhere, double alpha)
{
    TCapture& capture = *FCapture;
    if (!capture.Surface)
        return;
    // The inverse of ToCapture: with Scale 2, X0 100 and Y1 500, pixel (20, 20) maps back to the
    // page point (110, 490).
    const TPDFMatrix pixelsToPage =
        SetMatrix(1 / capture.Scale, 0, 0, -1 / capture.Scale, capture.X0,
                      capture.Y1);
    if (kind == 3) {
        const auto paint = PaintWithMappedLimits(*everywhere, [this](TPDFPoint p) {
            return ToCapture(p.x, p.y);
        });
        TPlacedPaint placed(paint.get(), pixelsToPage);
        capture.Surface->PaintEverywhere(*paint, alpha);
        return;
    }
    // A stroke (kind 0) places no fill paint and a fill (kind 1) places no stroke paint. Both
    // objects live until the function returns, spanning the paint call.
    TPlacedPaint fill(kind != 0 ? capture.FillPaint.get() : nullptr, pixelsToPage);
    TPlacedPaint stroke(kind != 1 ? capture.StrokePaint.get() : nullptr, pixelsToPage);
    if (kind == 0)
        capture.Surface->StrokePath();
    else if (kind == 1)
        capture.Surface->FillPath();
    else
        capture.Surface->FillStrokePath();
}

// The points are already in raster pixels; only the fill paint is placed for the mask.
void TPDFEPSExport::CapturePaintMask(const TPDFBitmap& mask, TPDFPoint p1, TPDFPoint p2,
                                     TPDFPoint p3)
{
    TCapture& capture = *FCapture;
    if (!capture.Surface)
        return;
    const TPDFMatrix pixelsToPage =
        SetMatrix(1 / capture.Scale, 0, 0, -1 / capture.Scale, capture.X0,
                      capture.Y1);
    TPlacedPaint fill(capture.FillPaint.get(), pixelsToPage);
    capture.Surface->FillMask(mask, p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
}

void TPDFEPSExport::SetBlendMode(TPDFBlendMode mode)
{
    // The base canvas records the mode first, so that State() holds it when EndCaptureWhenDone
    // checks it.
    TVectorCanvas::SetBlendMode(mode);
    if (!Shadow())
        return;
    // A blend mode needs what lies below: its paints go through the shadow until it ends.
    if (mode != TPDFBlendMode::Normal && FCapture == nullptr)
        BeginCapture(Top().ClipX0, Top().ClipY0, Top().ClipX1, Top().ClipY1, false);
    else if (mode == TPDFBlendMode::Normal)
        EndCaptureWhenDone();
}

void TPDFEPSExport::SetSoftMask(std::shared_ptr<const TPDFSoftMaskImage> mask)
{
    TVectorCanvas::SetSoftMask(std::move(mask));
    const std::shared_ptr<const TPDFSoftMaskImage>& softMask = State().SoftMask;
    // The shadow's mask is resampled only when the mask source changes, not on every call.
    if (TVectorShadow* shadow = Shadow(); shadow && FShadowMaskSource != softMask.get()) {
        FShadowMaskSource = softMask.get();
        shadow->Surface().SetSoftMask(softMask ? EPSPlaceSoftMask(*softMask, FShadowX0, FShadowY1,
                                                                  shadow->Scale(), shadow->Width(),
                                                                  shadow->Height())
                                               : nullptr);
    }
    // BeginCapture already places the mask on a raster of its own, so this returns.
    if (softMask != nullptr && FCapture == nullptr) {
        BeginCapture(Top().ClipX0, Top().ClipY0, Top().ClipX1, Top().ClipY1, false);
        return;
    }
    if (FCapture == nullptr)
        return;
    TCapture& capture = *FCapture;
    if (softMask == nullptr) {
        if (capture.Surface) {
            capture.MaskSource = nullptr;
            capture.Surface->SetSoftMask(nullptr);
        }
        EndCaptureWhenDone();
        return;
    }
    // With a capture on the shadow, or with this mask already placed, there is nothing to place on
    // a raster of its own.
    if (!capture.Surface || capture.MaskSource == softMask.get())
        return;
    capture.MaskSource = softMask.get();
    capture.Surface->SetSoftMask(EPSPlaceSoftMask(*softMask, capture.X0, capture.Y1, capture.Scale,
                                                  capture.Bitmap.Width(), capture.Bitmap.Height()));
}

void TPDFEPSExport::BeginGroup(double x0, double y0, double x1, double y1)
{
    StartGroup(x0, y0, x1, y1, false);
}

void TPDFEPSExport::BeginGroupOnBackdrop(double x0, double y0, double x1, double y1)
{
    StartGroup(x0, y0, x1, y1, true);
}

void TPDFEPSExport::StartGroup(double x0, double y0, double x1, double y1, bool onBackdrop)
{
    if (Shadow()) {
        // Page corners go to shadow pixels; y flips, so the bounds are taken by min and max.
        const TPDFPoint a = ShadowPoint(x0, y0);
        const TPDFPoint b = ShadowPoint(x1, y1);
        const double px0 = std::min(a.x, b.x), py0 = std::min(a.y, b.y);
        const double px1 = std::max(a.x, b.x), py1 = std::max(a.y, b.y);
        if (onBackdrop)
            Shadow()->Surface().BeginGroupOnBackdrop(px0, py0, px1, py1);
        else
            Shadow()->Surface().BeginGroup(px0, py0, px1, py1);
    }
    // A capture begun here is marked ForGroup. A group opened inside an existing capture leaves
    // that capture's kind as it was.
    if (FCapture == nullptr)
        BeginCapture(x0, y0, x1, y1, true);
    if (FCapture->Surface) {
        // A raster of its own has no backdrop: its groups are isolated.
        const TPDFPoint a = ToCapture(x0, y0);
        const TPDFPoint b = ToCapture(x1, y1);
        FCapture->Surface->BeginGroup(std::min(a.x, b.x), std::min(a.y, b.y),
                                      std::max(a.x, b.x), std::max(a.y, b.y));
    }
    // Groups counts open groups; the capture cannot end while it is above zero.
    ++FCapture->Groups;
}

void TPDFEPSExport::EndGroup(double alpha)
{
    if (Shadow())
        Shadow()->Surface().EndGroup(alpha);
    if (FCapture == nullptr)
        return;
    if (FCapture->Surface)
        FCapture->Surface->EndGroup(alpha);
    // The count is clamped at zero against an unmatched end. Only a capture begun for a group ends
    // here; any other waits for its mask, blend mode or level.
    if (--FCapture->Groups <= 0) {
        FCapture->Groups = 0;
        if (FCapture->ForGroup)
            EndCaptureWhenDone();
    }
}

void TPDFEPSExport::SetFillPaint(std::shared_ptr<const TPDFPaint> paint)
{
    TVectorCanvas::SetFillPaint(std::move(paint));
    const std::shared_ptr<const TPDFPaint>& fill = State().FillPaint;
    if (TVectorShadow* shadow = Shadow()) {
        // The shadow gets its own placement of the paint, held in FShadowFillPaint for its
        // surface; a capture's own raster gets another through ToCapture.
        FShadowFillPaint = fill ? PaintWithMappedLimits(
                                      *fill, [this](TPDFPoint p) { return ShadowPoint(p.x, p.y); })
                                : nullptr;
        shadow->Surface().SetFillPaint(FShadowFillPaint);
    }
    if (FCapture && FCapture->Surface) {
        FCapture->FillPaint =
            fill ? PaintWithMappedLimits(*fill, [this](TPDFPoint p) { return ToCapture(p.x, p.y); })
                 : nullptr;
        FCapture->Surface->SetFillPaint(FCapture->FillPaint);
    }
}

void TPDFEPSExport::SetStrokePaint(std::shared_ptr<const TPDFPaint> paint)
{
    TVectorCanvas::SetStrokePaint(std::move(paint));
    const std::shared_ptr<const TPDFPaint>& stroke = State().StrokePaint;
    if (TVectorShadow* shadow = Shadow()) {
        FShadowStrokePaint =
            stroke ? PaintWithMappedLimits(*stroke,
                                           [this](TPDFPoint p) { return ShadowPoint(p.x, p.y); })
                   : nullptr;
        shadow->Surface().SetStrokePaint(FShadowStrokePaint);
    }
    if (FCapture && FCapture->Surface) {
        FCapture->StrokePaint =
            stroke ? PaintWithMappedLimits(*stroke,
                                           [this](TPDFPoint p) { return ToCapture(p.x, p.y); })
                   : nullptr;
        FCapture->Surface->SetStrokePaint(FCapture->StrokePaint);
    }
}

TPDFPicasso* TPDFEPSExport::SideRaster(double& scale) noexcept
{
    // Null without a raster of its own; `scale` is set only when one is returned.
    if (!FCapture || !FCapture->Surface)
        return nullptr;
    scale = FCapture->Scale;
    return FCapture->Surface.get();
}

void TPDFEPSExport::SetPenShape(double a, double b, double c, double d, double userWidth)
{
    TVectorCanvas::SetPenShape(a, b, c, d, userWidth);
    // The rasters' pixels run down the page: their y axis is the page's, negated and scaled.
    ForEachRaster([&](TPDFPicasso& s, double scale) {
        // A pen (1, 0, 0, 1) at scale 2 becomes (2, 0, 0, -2) on a raster.
        s.SetPenShape(a * scale, -b * scale, c * scale, -d * scale, userWidth);
    });
}

void TPDFEPSExport::SetClipPending(int rule)
{
    // While capturing, the clip goes only to the rasters, and the base canvas keeps no pending
    // clip for the PostScript.
    if (FCapture) {
        ForEachRaster([&](TPDFPicasso& s, double) { s.SetClipPending(rule); });
        return;
    }
    TVectorCanvas::SetClipPending(rule);
}

} // namespace vintrel
