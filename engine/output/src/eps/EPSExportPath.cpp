// EPS output of the canvas's path operations: paths, paints and clipping, written as
// PostScript and drawn on the rasters (the page's shadow, a capture).
#include "eps/EPSExport.h"

#include "eps/EPSCapture.h"
#include "eps/EPSFormat.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vintrel {

namespace {

class TEPSClip final : public TPDFClipSnapshot
{
public:
    // Records where a clip save happened so that RestoreClip can return the PostScript and the
    // shadow to that point.
    TEPSClip(const TPDFEPSExport* owner, std::size_t levels, TPDFClipHandle shadow)
        : Owner(owner), Levels(levels), Shadow(std::move(shadow))
    {
    }
    // RestoreClip treats a handle whose owner is another exporter like any handle that is not its
    // own, and writes no "Q" for it.
    const TPDFEPSExport* Owner;
    // The number of levels before its "q": restoring writes "Q" down to it.
    std::size_t Levels;
    // The shadow surface's own clip handle, taken in the same SaveClip call, so that both are
    // restored together.
    TPDFClipHandle Shadow;
};

// The colour over white at `alpha`: PostScript paints opaquely. Used where the shadow is white
// below the paint, and on pages without a shadow, where most translucent paint lies on white.
std::string BlendedOverWhite(TColor color, double alpha)
{
    // Each channel becomes 1 - a + a·v, the paint laid over white. For example, at alpha 0.5 a
    // channel byte of 0 gives 0.5 and a byte of 255 gives 1. Bits 0–7 are written first, then
    // 8–15, then 16–23, as the three operands of setrgbcolor.
    const double a = std::clamp(alpha, 0.0, 1.0);
    std::string text;
    for (int shift = 0; shift <= 16; shift += 8) {
        const double v = static_cast<double>((color >> shift) & 0xFF) / 255.0;
        AppendPostScriptNumber(text, 1.0 - a + a * v);
    }
    return text + "setrgbcolor";
}

} // namespace

void TPDFEPSExport::AppendPoint(std::string& line, double x, double y) const
{
    // Coordinates arrive in page space. The inverse of the top level's matrix turns them into the
    // user space that the PostScript CTM of that level expects.
    const TPDFPoint p = TransformPoint(FLevels.back().Inverse, x, y);
    AppendCoordinate(line, p.x);
    AppendCoordinate(line, p.y);
}

void TPDFEPSExport::Grow(double x, double y) noexcept
{
    // Non-finite points are skipped so that the box stays finite. The box later sizes rasters and
    // narrows the clip.
    if (!std::isfinite(x) || !std::isfinite(y))
        return;
    FPathX0 = std::min(FPathX0, x);
    FPathY0 = std::min(FPathY0, y);
    FPathX1 = std::max(FPathX1, x);
    FPathY1 = std::max(FPathY1, y);
}

void TPDFEPSExport::NewPath()
{
    if (Shadow())
        Shadow()->Surface().NewPath();
    // While capturing, path operations go only to the capture raster. A capture without a surface
    // drops them, and none of them reach the PostScript.
    if (FCapture) {
        if (!FCapture->Surface)
            return;
        CaptureSurface().NewPath();
        return;
    }
    PathNew();
}

void TPDFEPSExport::PathNew()
{
    WriteNewPath();
    FPathOpen = true;
    // The box starts inverted, max against lowest, so that the first Grow sets both of its ends. A
    // path that gets no finite point keeps the inverted box.
    FPathX0 = FPathY0 = std::numeric_limits<double>::max();
    FPathX1 = FPathY1 = std::numeric_limits<double>::lowest();
}

void TPDFEPSExport::MoveTo(double x, double y)
{
    // The shadow follows every path operation, capture or not, so that its picture of the page
    // stays complete.
    if (Shadow()) {
        const TPDFPoint p = ShadowPoint(x, y);
        Shadow()->Surface().MoveTo(p.x, p.y);
    }
    PathMoveTo(x, y);
}

void TPDFEPSExport::PathMoveTo(double x, double y)
{
    if (FCapture) {
        if (!FCapture->Surface)
            return;
        const TPDFPoint p = ToCapture(x, y);
        CaptureSurface().MoveTo(p.x, p.y);
        return;
    }
    // A moveto with no open path starts a fresh path and box first.
    if (!FPathOpen)
        PathNew();
    std::string line;
    AppendPoint(line, x, y);
    AddLine(line + "m");
    Grow(x, y);
    FCurrentX = x;
    FCurrentY = y;
}

void TPDFEPSExport::LineTo(double x, double y)
{
    if (Shadow()) {
        const TPDFPoint p = ShadowPoint(x, y);
        Shadow()->Surface().LineTo(p.x, p.y);
    }
    if (FCapture) {
        if (!FCapture->Surface)
            return;
        const TPDFPoint p = ToCapture(x, y);
        CaptureSurface().LineTo(p.x, p.y);
        return;
    }
    // A lineto with no open path has no start point to draw from, so it becomes a moveto to its
    // end point.
    if (!FPathOpen) {
        PathMoveTo(x, y);
        return;
    }
    std::string line;
    AppendPoint(line, x, y);
    AddLine(line + "l");
    Grow(x, y);
    FCurrentX = x;
    FCurrentY = y;
}

void TPDFEPSExport::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3)
{
    if (Shadow()) {
        const TPDFPoint p1 = ShadowPoint(x1, y1), p2 = ShadowPoint(x2, y2),
                        p3 = ShadowPoint(x3, y3);
        Shadow()->Surface().CurveTo(p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
    }
    if (FCapture) {
        if (!FCapture->Surface)
            return;
        const TPDFPoint p1 = ToCapture(x1, y1), p2 = ToCapture(x2, y2), p3 = ToCapture(x3, y3);
        CaptureSurface().CurveTo(p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
        return;
    }
    PathCurveTo(x1, y1, x2, y2, x3, y3);
}

void TPDFEPSExport::PathCurveTo(double x1, double y1, double x2, double y2, double x3, double y3)
{
    // A curve with no open path starts at its first control point.
    if (!FPathOpen)
        PathMoveTo(x1, y1);
    std::string line;
    AppendPoint(line, x1, y1);
    AppendPoint(line, x2, y2);
    AppendPoint(line, x3, y3);
    AddLine(line + "c");
    Grow(x1, y1);
    Grow(x2, y2);
    Grow(x3, y3);
    FCurrentX = x3;
    FCurrentY = y3;
}

void TPDFEPSExport::QuadTo(double x1, double y1, double x2, double y2)
{
    if (Shadow()) {
        const TPDFPoint p1 = ShadowPoint(x1, y1), p2 = ShadowPoint(x2, y2);
        Shadow()->Surface().QuadTo(p1.x, p1.y, p2.x, p2.y);
    }
    if (FCapture) {
        if (!FCapture->Surface)
            return;
        const TPDFPoint p1 = ToCapture(x1, y1), p2 = ToCapture(x2, y2);
        CaptureSurface().QuadTo(p1.x, p1.y, p2.x, p2.y);
        return;
    }
    // The quadratic is raised to a cubic from the last point written (FCurrentX, FCurrentY),
    // because PostScript has only cubic curveto.
    const TCubicControls c = ElevateQuadratic({FCurrentX, FCurrentY}, {x1, y1}, {x2, y2});
    PathCurveTo(c.First.x, c.First.y, c.Second.x, c.Second.y, x2, y2);
}

void TPDFEPSExport::ClosePath()
{
    if (Shadow())
        Shadow()->Surface().ClosePath();
    if (FCapture) {
        if (!FCapture->Surface)
            return;
        CaptureSurface().ClosePath();
        return;
    }
    // Closing is written only while a path is open, because closepath on no path has nothing to
    // close.
    if (FPathOpen)
        WriteClosePath();
}

void TPDFEPSExport::WritePen()
{
    TLevel& level = Top();
    const TPDFMatrix& m = level.Matrix;
    // The interpreter measures the pen through the CTM's y axis; the same measure undoes it.
    const double scale = std::hypot(m.c, m.d);
    // The width is divided by the length of the CTM's y column. For example, c=0 and d=2 give a
    // scale of 2, and a page width of 4 is written as 2.
    const double width = scale > 0 ? State().LineWidth / scale : State().LineWidth;
    // The level's cached pen values suppress repeated operators. Only changes are written.
    if (std::fabs(width - level.LineWidth) > 1e-9)
        WriteLineWidth(width);
    if (State().LineCap != level.LineCap)
        WriteLineCap(State().LineCap);
    if (State().LineJoin != level.LineJoin)
        WriteLineJoin(State().LineJoin);
    if (std::fabs(State().MiterLimit - level.MiterLimit) > 1e-9)
        WriteMiterLimit(std::max(1.0, State().MiterLimit));
    // The canvas gives dashes in multiples of the pen width, or in user units for a zero-width
    // pen (ISO 32000-1 8.4.3.6); the PostScript takes them in its own user space.
    const double pagePerUnit = scale > 0 ? scale : 1;
    const double unit =
        State().LineWidth > 0 ? width : std::hypot(State().Pen[2], State().Pen[3]) / pagePerUnit;
    std::string dash = PostScriptDash(State().Dash, State().DashPhase, unit, pagePerUnit);
    if (dash != level.Dash) {
        level.Dash = dash;
        // An empty dash string means solid, so the level's dash is reset with an empty array.
        Emit(dash.empty() ? std::string("[ ] 0 setdash") : std::move(dash));
    }
}

void TPDFEPSExport::WriteFillColor()
{
    // Translucent fill is flattened over white. Opaque fill uses FFillText when it is set, and
    // otherwise the RGB of FillColor.
    if (State().FillAlpha < 1.0)
        WriteColor(BlendedOverWhite(State().FillColor, State().FillAlpha));
    else if (!FFillText.empty())
        WriteColor(FFillText);
    else
        WriteColor(BlendedOverWhite(State().FillColor, 1.0));
}

void TPDFEPSExport::WriteStrokeColor()
{
    if (State().StrokeAlpha < 1.0)
        WriteColor(BlendedOverWhite(State().StrokeColor, State().StrokeAlpha));
    else if (!FStrokeText.empty())
        WriteColor(FStrokeText);
    else
        WriteColor(BlendedOverWhite(State().StrokeColor, 1.0));
}

void TPDFEPSExport::DoFill()
{
    const bool evenOdd = State().FillRule == FillRuleEvenOdd;
    // q, W and n keep the clip to this paint. The shadow's changed pixels are used when a snapshot
    // was taken before painting, and a raster of the paint over the path's box is used otherwise.
    if (State().FillPaint) {
        // The path clips a picture of the paint over its bounds.
        WriteSave();
        WriteClip(evenOdd);
        WriteNewPath();
        if (FPaintBefore)
            WriteShadowChanges(*FPaintBefore);
        else
            WritePaintRaster(*State().FillPaint, State().FillAlpha, FPathX0, FPathY0, FPathX1,
                             FPathY1);
        WriteRestore();
        return;
    }
    // Fully transparent fill paints nothing, but the path still has to be consumed.
    if (State().FillAlpha <= 0) {
        WriteNewPath();
        return;
    }
    if (FShadowFill) {
        // Translucent over a coloured backdrop: the path clips the shadow's result.
        WriteSave();
        WriteClip(evenOdd);
        WriteNewPath();
        WriteShadowArea(FPathX0, FPathY0, FPathX1, FPathY1);
        WriteRestore();
        return;
    }
    WriteFillColor();
    WriteFill(evenOdd);
}

void TPDFEPSExport::DoStroke()
{
    WritePen();
    if (State().StrokePaint) {
        // The outline of the stroke clips a picture of the paint.
        const double margin = StrokeMargin();
        WriteSave();
        // strokepath replaces the path with the stroke's outline, W clips to it and n discards it,
        // so the raster that follows shows only inside the stroke.
        Emit("strokepath W n");
        if (FPaintBefore)
            WriteShadowChanges(*FPaintBefore);
        else
            WritePaintRaster(*State().StrokePaint, State().StrokeAlpha, FPathX0 - margin,
                             FPathY0 - margin, FPathX1 + margin, FPathY1 + margin);
        WriteRestore();
        return;
    }
    if (State().StrokeAlpha <= 0) {
        WriteNewPath();
        return;
    }
    if (FShadowStroke) {
        const double margin = StrokeMargin();
        WriteSave();
        Emit("strokepath W n");
        WriteShadowArea(FPathX0 - margin, FPathY0 - margin, FPathX1 + margin, FPathY1 + margin);
        WriteRestore();
        return;
    }
    WriteStrokeColor();
    WriteStroke();
}

double TPDFEPSExport::StrokeMargin() const noexcept
{
    // Half the width times the miter limit, at least 1, bounds how far a join can reach past the
    // path. For example, width 2 and miter 10 give 10.
    return State().LineWidth * std::max(1.0, State().MiterLimit) / 2;
}

void TPDFEPSExport::DoFillStroke()
{
    // A PostScript fill consumes the path: q/Q keeps it for the stroke.
    if (!State().FillPaint && State().FillAlpha > 0 && !FShadowFill)
        WriteFillColor();
    // The fill runs inside q/Q so that the stroke that follows still finds the path.
    WriteSave();
    DoFill();
    WriteRestore();
    DoStroke();
}

void TPDFEPSExport::PaintAndClip(void (TPDFEPSExport::*paint)())
{
    // The pending clip is taken and cleared before the open-path check, so a clip requested with
    // no path is dropped.
    const int clip = PendingClip();
    EditState().ClipPending = false;
    if (!FPathOpen)
        return;
    if (clip != FillRuleUnset) {
        // The clip takes the path after the paint (ISO 32000-1 8.5.4).
        if (paint == &TPDFEPSExport::DoFill && !State().FillPaint && State().FillAlpha > 0 &&
            !FShadowFill)
            WriteFillColor();
        // The paint is wrapped in q/Q so that the path survives for the W that follows. EndPath
        // passes WriteNewPath, which only clips.
        if (paint != &TPDFEPSExport::WriteNewPath) {
            WriteSave();
            (this->*paint)();
            WriteRestore();
        }
        WriteClip(clip == FillRuleEvenOdd);
        WriteNewPath();
        TLevel& level = Top();
        // The level's clip box shrinks to the path's box. Shadow lookups and raster areas are
        // later limited to it.
        level.ClipX0 = std::max(level.ClipX0, FPathX0);
        level.ClipY0 = std::max(level.ClipY0, FPathY0);
        level.ClipX1 = std::min(level.ClipX1, FPathX1);
        level.ClipY1 = std::min(level.ClipY1, FPathY1);
    } else {
        (this->*paint)();
    }
    // Any paint consumes the path, so the next drawing operation starts a new one.
    FPathOpen = false;
}

void TPDFEPSExport::StrokePath()
{
    Paint(0);
}

void TPDFEPSExport::FillPath()
{
    Paint(1);
}

void TPDFEPSExport::FillStrokePath()
{
    Paint(2);
}

void TPDFEPSExport::Paint(int kind)
{
    // Constant alpha over white keeps its vector colour; over anything else the shadow's
    // result is written, which needs the backdrop looked at before the shadow paints.
    FShadowFill = FShadowStroke = false;
    const TVectorState& state = State();
    if (Shadow() && !FCapture && FPathOpen) {
        // Only plain colour strictly between 0 and 1 alpha needs the backdrop test. Alpha 0 paints
        // nothing and alpha 1 stays vector.
        const bool fill =
            kind != 0 && !state.FillPaint && state.FillAlpha > 0 && state.FillAlpha < 1;
        const bool stroke =
            kind != 1 && !state.StrokePaint && state.StrokeAlpha > 0 && state.StrokeAlpha < 1;
        const double margin = stroke ? StrokeMargin() : 0.0;
        // The backdrop is tested before ShadowPaint draws this path. Testing afterwards would see
        // the paint itself.
        if ((fill || stroke) && !ShadowBackdropWhite(FPathX0 - margin, FPathY0 - margin,
                                                     FPathX1 + margin, FPathY1 + margin)) {
            FShadowFill = fill;
            FShadowStroke = stroke;
        }
        // The stroke of a fill and stroke lies over that fill.
        if (stroke && kind == 2 && (state.FillPaint || state.FillAlpha > 0))
            FShadowStroke = true;
        // Shadings and pattern tiles: the pixels they change on the shadow, which also
        // composites their alpha and transparent parts over what lies below.
        const bool fillPaint = kind != 0 && state.FillPaint && state.FillAlpha > 0;
        const bool strokePaint = kind != 1 && state.StrokePaint && state.StrokeAlpha > 0;
        if (fillPaint || strokePaint) {
            const double reach = strokePaint ? StrokeMargin() : 0.0;
            // The snapshot is taken before the shadow paints, so that WriteShadowChanges can
            // compare against it.
            FPaintBefore = ShadowBefore(FPathX0 - reach, FPathY0 - reach, FPathX1 + reach,
                                        FPathY1 + reach);
        }
    }
    if (Shadow())
        ShadowPaint(kind);
    if (FCapture) {
        // Captured content goes only to the capture. No PostScript is written for it here.
        CapturePaint(kind);
        return;
    }
    PaintAndClip(kind == 0   ? &TPDFEPSExport::DoStroke
                 : kind == 1 ? &TPDFEPSExport::DoFill
                             : &TPDFEPSExport::DoFillStroke);
    // The flags and the snapshot serve only this one paint.
    FShadowFill = FShadowStroke = false;
    FPaintBefore.reset();
}

void TPDFEPSExport::EndPath()
{
    if (Shadow())
        Shadow()->Surface().EndPath();
    if (FCapture) {
        if (!FCapture->Surface)
            return;
        CaptureSurface().EndPath();
        return;
    }
    PaintAndClip(&TPDFEPSExport::WriteNewPath);
}

TPDFClipHandle TPDFEPSExport::SaveClip()
{
    TPDFClipHandle shadow = Shadow() ? Shadow()->Surface().SaveClip() : TPDFClipHandle{};
    if (FCapture)
        return std::make_shared<TCaptureClip>(
            FCapture->Surface ? CaptureSurface().SaveClip() : TPDFClipHandle{},
            FCapture->OpenLevels++, std::move(shadow));
    // The level count is taken before WriteSave, so that restoring down to it removes exactly this
    // save's "q" and anything opened after it.
    auto handle = std::make_shared<TEPSClip>(this, FLevels.size(), std::move(shadow));
    WriteSave();
    return handle;
}

void TPDFEPSExport::RestoreClip(const TPDFClipHandle& handle)
{
    const auto* clip = dynamic_cast<const TEPSClip*>(handle.get());
    if (clip == nullptr || clip->Owner != this) {
        const auto* inner = dynamic_cast<const TCaptureClip*>(handle.get());
        // A null handle restores the shadow to an unclipped state. A capture handle restores both
        // the shadow and the capture surface, and lowers OpenLevels to the handle's count.
        if (Shadow() && handle == nullptr)
            Shadow()->Surface().RestoreClip({});
        if (Shadow() && inner != nullptr)
            Shadow()->Surface().RestoreClip(inner->Shadow);
        if (FCapture && inner != nullptr) {
            if (FCapture->Surface)
                CaptureSurface().RestoreClip(inner->Inner);
            FCapture->OpenLevels = std::min(FCapture->OpenLevels, inner->Levels);
        }
        return;
    }
    if (Shadow())
        Shadow()->Surface().RestoreClip(clip->Shadow);
    // A level of the PostScript closes: what was drawn on a raster inside it goes first.
    if (FCapture)
        EndCapture();
    // The bottom level is never popped. For example, with a handle saved at 3 levels and 5 open,
    // two "Q" are written.
    while (FLevels.size() > std::max<std::size_t>(clip->Levels, 1))
        WriteRestore();
}

} // namespace vintrel
