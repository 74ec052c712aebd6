/*
 * Stores the drawing state that the interpreter sets on a vector canvas. Each setter first passes
 * the value to every raster that follows the canvas (the shadow, and a device's side raster
 * through ForEachRaster), then records it in TVectorState as given, for the device to write in its
 * own terms. Line width is the one value that is scaled, by each raster's pixels per canvas unit.
 * Pen shape, soft mask and paints are only stored, because the rasters need them placed in their
 * own pixel space.
 */
#include "VectorCanvas.h"

namespace vintrel {

TVectorCanvas::TVectorCanvas(const TVectorState& initial) : FVectorState(initial) {}

TVectorCanvas::~TVectorCanvas() = default;

// With no shadow there is nothing to draw text on, so the cache is ignored.
void TVectorCanvas::SetGlyphMasks(TPDFGlyphMaskCache* cache) noexcept
{
    if (FShadow)
        FShadow->SetGlyphMasks(cache);
}

void TVectorCanvas::SetFillColor(TColor color)
{
    ForEachRaster([&](TPDFPicasso& s, double) { s.SetFillColor(color); });
    FVectorState.FillColor = color;
}

void TVectorCanvas::SetFillAlpha(double alpha)
{
    ForEachRaster([&](TPDFPicasso& s, double) { s.SetFillAlpha(alpha); });
    FVectorState.FillAlpha = alpha;
}

void TVectorCanvas::SetStrokeColor(TColor color)
{
    ForEachRaster([&](TPDFPicasso& s, double) { s.SetStrokeColor(color); });
    FVectorState.StrokeColor = color;
}

void TVectorCanvas::SetStrokeAlpha(double alpha)
{
    ForEachRaster([&](TPDFPicasso& s, double) { s.SetStrokeAlpha(alpha); });
    FVectorState.StrokeAlpha = alpha;
}

void TVectorCanvas::SetLineWidth(double width)
{
    // Only the rasters get a scaled width. For example, 2 units on a shadow of 4 pixels per unit
    // strokes 8 pixels wide, while the state keeps 2.
    ForEachRaster([&](TPDFPicasso& s, double scale) { s.SetLineWidth(width * scale); });
    FVectorState.LineWidth = width;
}

void TVectorCanvas::SetPenShape(double a, double b, double c, double d, double userWidth)
{
    FVectorState.Pen[0] = a;
    FVectorState.Pen[1] = b;
    FVectorState.Pen[2] = c;
    FVectorState.Pen[3] = d;
    FVectorState.PenUserWidth = userWidth;
}

void TVectorCanvas::SetLineCap(int cap)
{
    ForEachRaster([&](TPDFPicasso& s, double) { s.SetLineCap(cap); });
    FVectorState.LineCap = cap;
}

void TVectorCanvas::SetLineJoin(int join)
{
    ForEachRaster([&](TPDFPicasso& s, double) { s.SetLineJoin(join); });
    FVectorState.LineJoin = join;
}

void TVectorCanvas::SetMiterLimit(double limit)
{
    ForEachRaster([&](TPDFPicasso& s, double) { s.SetMiterLimit(limit); });
    FVectorState.MiterLimit = limit;
}

void TVectorCanvas::SetDash(std::span<const double> dashes, double phase)
{
    ForEachRaster([&](TPDFPicasso& s, double) { s.SetDash(dashes, phase); });
    FVectorState.Dash.assign(dashes.begin(), dashes.end());
    FVectorState.DashPhase = phase;
}

void TVectorCanvas::SetFillRule(int rule)
{
    ForEachRaster([&](TPDFPicasso& s, double) { s.SetFillRule(rule); });
    // The rasters still receive an invalid code and handle it in their own way. The state keeps
    // the last valid rule.
    if (rule < FillRuleUnset || rule > FillRuleEvenOdd)
        return;
    FVectorState.FillRule = rule;
}

void TVectorCanvas::SetClipPending(int rule)
{
    // The rasters take the rule as their fill rule themselves.
    ForEachRaster([&](TPDFPicasso& s, double) { s.SetClipPending(rule); });
    // As in SetFillRule, an out-of-range rule reaches the rasters but leaves ClipPending and
    // ClipRule as they were.
    if (rule < FillRuleUnset || rule > FillRuleEvenOdd)
        return;
    FVectorState.ClipPending = true;
    FVectorState.ClipRule = rule;
}

// Nothing is stored, because interpolation matters only to the rasters.
void TVectorCanvas::SetImageInterpolation(bool smoothWhenEnlarged)
{
    ForEachRaster([&](TPDFPicasso& s, double) { s.SetImageInterpolation(smoothWhenEnlarged); });
}

void TVectorCanvas::SetBlendMode(TPDFBlendMode mode)
{
    ForEachRaster([&](TPDFPicasso& s, double) { s.SetBlendMode(mode); });
    FVectorState.BlendMode = mode;
}

void TVectorCanvas::SetSoftMask(std::shared_ptr<const TPDFSoftMaskImage> mask)
{
    // The mask is moved into the state, which releases the state's share of the previous mask.
    FVectorState.SoftMask = std::move(mask);
}

void TVectorCanvas::SetFillPaint(std::shared_ptr<const TPDFPaint> paint)
{
    FVectorState.FillPaint = std::move(paint);
}

void TVectorCanvas::SetStrokePaint(std::shared_ptr<const TPDFPaint> paint)
{
    FVectorState.StrokePaint = std::move(paint);
}

} // namespace vintrel
