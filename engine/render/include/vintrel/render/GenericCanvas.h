// The drawing sink of the renderer. Coordinates are device-space doubles: the interpreter has
// already applied the CTM, so a canvas knows nothing of PDF user space.
#pragma once

#include <vintrel/render/Color.h>
#include <vintrel/render/PDFMatrix.h>

#include <cstdint>
#include <memory>
#include <span>

namespace vintrel {

class TPDFBitmap;
class TPDFGenericShape;
// A paint source other than a flat colour (a shading, a pattern tile), already placed in device
// space. Made by the renderer for canvases that report SupportsPaints; opaque to the others.
class TPDFPaint;

// Separable and non-separable blend modes of ISO 32000-1 11.3.5, in the order of its tables.
enum class TPDFBlendMode : std::uint8_t {
    Normal,
    Multiply,
    Screen,
    Overlay,
    Darken,
    Lighten,
    ColorDodge,
    ColorBurn,
    HardLight,
    SoftLight,
    Difference,
    Exclusion,
    Hue,
    Saturation,
    Color,
    Luminosity
};

// A soft mask in device space: `Mask` (an A8 bitmap) covers the device rectangle whose top-left
// pixel is (X, Y); everywhere outside it the mask is 0 (ISO 32000-1 11.6.5.2).
struct TPDFSoftMaskImage;

// Fill rules as the interpreter hands them over: 1 nonzero winding, 2 even-odd, 0 not set.
inline constexpr int FillRuleUnset = 0;
inline constexpr int FillRuleNonZero = 1;
inline constexpr int FillRuleEvenOdd = 2;

// One recorded clip state of a canvas. Each canvas derives its own kind; the interpreter only
// stores handles in its graphics state and gives them back to the canvas that made them.
class TPDFClipSnapshot
{
public:
    virtual ~TPDFClipSnapshot() = default;

protected:
    TPDFClipSnapshot() = default;
    TPDFClipSnapshot(const TPDFClipSnapshot&) = default;
    TPDFClipSnapshot& operator=(const TPDFClipSnapshot&) = default;
};

// Null means "no clip recorded": the whole surface.
using TPDFClipHandle = std::shared_ptr<const TPDFClipSnapshot>;

class TPDFGenericCanvas
{
public:
    virtual ~TPDFGenericCanvas() = default;

    // The ten drawing operations, in this order. MoveTo, LineTo, CurveTo and QuadTo set the
    // current point to their last point; ClosePath leaves it where it was, so a LineTo after a
    // ClosePath starts from the last point given.
    virtual void NewPath() = 0;
    virtual void MoveTo(double x, double y) = 0;
    virtual void LineTo(double x, double y) = 0;
    virtual void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) = 0;
    virtual void QuadTo(double x1, double y1, double x2, double y2) = 0;
    virtual void ClosePath() = 0;
    virtual void StrokePath() = 0;
    virtual void FillPath() = 0;
    virtual void FillStrokePath() = 0;
    // Draws the whole picture onto the parallelogram whose upper-left, upper-right and
    // lower-left corners are the three points.
    virtual void DrawGraphic(const TPDFBitmap& graphic, double x1, double y1, double x2, double y2,
                             double x3, double y3) = 0;

    // Pen, brush and clip state, beyond the ten operations so that every output (raster,
    // vector records, recordings) can follow the interpreter; a canvas that has no use for
    // them keeps these empty defaults. The setters only store values for the next paint.

    // Discards the current path without painting (the `n` operator), applying a pending clip.
    virtual void EndPath() {}
    // Alphas are opacities 0..1.
    virtual void SetFillColor(TColor /*color*/) {}
    virtual void SetFillAlpha(double /*alpha*/) {}
    virtual void SetStrokeColor(TColor /*color*/) {}
    virtual void SetStrokeAlpha(double /*alpha*/) {}
    // Device pixels.
    virtual void SetLineWidth(double /*width*/) {}
    // The pen as PDF has it: the width in user space and the matrix from user space to device
    // pixels (its linear part), for canvases that can stroke with an elliptical pen.
    virtual void SetPenShape(double /*a*/, double /*b*/, double /*c*/, double /*d*/,
                             double /*userWidth*/)
    {
    }
    // PDF codes: caps 0 butt, 1 round, 2 square; joins 0 miter, 1 round, 2 bevel.
    virtual void SetLineCap(int /*cap*/) {}
    virtual void SetLineJoin(int /*join*/) {}
    virtual void SetMiterLimit(double /*limit*/) {}
    // Dash lengths and phase in multiples of the line width; empty means solid.
    virtual void SetDash(std::span<const double> /*dashes*/, double /*phase*/) {}
    // Stores the rule and, when a path is being built, changes that path's rule at once.
    virtual void SetFillRule(int /*rule*/) {}
    // The next paint or EndPath intersects the clip with its path (W, W*).
    virtual void SetClipPending(int /*rule*/) {}
    virtual TPDFClipHandle SaveClip() { return {}; }
    virtual void RestoreClip(const TPDFClipHandle& /*handle*/) {}

    // Pictures. Paints the fill colour (and fill alpha) through the alpha of `mask` onto the
    // parallelogram of the three points, as DrawGraphic places pictures: stencil masks
    // (ISO 32000-1 8.9.6.2).
    virtual void FillMask(const TPDFBitmap& /*mask*/, double /*x1*/, double /*y1*/, double /*x2*/,
                          double /*y2*/, double /*x3*/, double /*y3*/)
    {
    }
    // A picture drawn through an alpha mask (A8) of its own resolution: the picture on the
    // parallelogram of its three points, the mask stretched over the parallelogram of the
    // three m-points, painted where both lie (soft and explicit masks, ISO 32000-1 8.9.6.3,
    // 11.6.5.3). A canvas without masked pictures draws the picture alone.
    virtual void DrawMaskedGraphic(const TPDFBitmap& graphic, double x1, double y1, double x2,
                                   double y2, double x3, double y3, const TPDFBitmap& /*mask*/,
                                   double /*mx1*/, double /*my1*/, double /*mx2*/, double /*my2*/,
                                   double /*mx3*/, double /*my3*/)
    {
        DrawGraphic(graphic, x1, y1, x2, y2, x3, y3);
    }
    // For the next DrawGraphic or FillMask: false keeps the sample edges of an enlarged picture
    // crisp (1-bit pictures, /Interpolate false); reductions are filtered either way.
    virtual void SetImageInterpolation(bool /*smoothWhenEnlarged*/) {}
    // True when DrawGraphic and DrawMaskedGraphic also take A8 pictures, whose values are then
    // grey levels (0 black, 255 white): grey scans are held at one byte per pixel.
    virtual bool DrawsGrayPictures() const { return false; }

    // Text. Paints one glyph with the fill colour (and fill alpha), nonzero rule: `outline` in
    // glyph units placed by `matrix`. A canvas may keep a coverage mask of the outline for later
    // glyphs under the same linear matrix, so the outline must live as long as the font that
    // drew it. False when the canvas has no such road (or not for this glyph): the caller then
    // adds the outline to the path as usual.
    virtual bool FillGlyph(const TPDFGenericShape& /*outline*/, const TPDFMatrix& /*matrix*/)
    {
        return false;
    }
    // Transparency (ISO 32000-1 11): the blend mode and soft mask of every later paint (fills,
    // strokes, pictures, masks), until changed. Null is no soft mask.
    virtual void SetBlendMode(TPDFBlendMode /*mode*/) {}
    virtual void SetSoftMask(std::shared_ptr<const TPDFSoftMaskImage> /*mask*/) {}
    // A transparency group: what is drawn until the matching EndGroup is composited as one
    // picture, with `alpha` and the blend mode and soft mask in force at EndGroup. The group
    // covers at most the device rectangle given (and the clip in force). Groups nest.
    virtual void BeginGroup(double /*x0*/, double /*y0*/, double /*x1*/, double /*y1*/) {}
    virtual void EndGroup(double /*alpha*/) {}
    // A non-isolated group (ISO 32000-1 11.4.7): its content is drawn onto a copy of what lies
    // below, so that its blend modes see the backdrop; with the Normal blend mode at EndGroup
    // the result then replaces the backdrop through the group's alpha and soft mask. A canvas
    // without backdrops draws it as an isolated group.
    virtual void BeginGroupOnBackdrop(double x0, double y0, double x1, double y1)
    {
        BeginGroup(x0, y0, x1, y1);
    }
    // A canvas that writes a file of bounded size and passed its budget records nothing more;
    // the interpreter polls this and ends the page.
    virtual bool OutputBudgetSpent() const noexcept { return false; }

    // What the interpreter asks of the page's canvas; the defaults suit a raster.
    // Pictures are decoded for this many samples per device pixel each way: a device that is
    // printed or scaled later keeps more, one whose readers scale pictures themselves fewer.
    virtual double PictureSampling() const noexcept { return 1.0; }
    // True when the canvas keeps colours by their model (TPDFDeviceColor): the interpreter then
    // works them out and sets them after each SetFillColor / SetStrokeColor of a paint.
    virtual bool WantsDeviceColors() const noexcept { return false; }
    virtual void SetFillDeviceColor(const TPDFDeviceColor& /*color*/) {}
    virtual void SetStrokeDeviceColor(const TPDFDeviceColor& /*color*/) {}
    // A canvas that keeps the current matrix itself (a page description in user space) is told
    // every change: `ctm` maps user space to the space its points arrive in.
    virtual void SetCurrentMatrix(const TPDFMatrix& /*ctm*/) {}
    // A canvas that writes its saved states as it goes needs the levels a content stream left
    // open closed when the stream ends: the interpreter then restores the clip the stream's
    // first unclosed save recorded.
    virtual bool ClosesLevelsAtStreamEnd() const noexcept { return false; }
    // Shadings and patterns (ISO 32000-1 8.7). A canvas without them keeps these defaults, and
    // the interpreter then skips paints that need them.
    virtual bool SupportsPaints() const noexcept { return false; }
    // The paint replaces the fill (or stroke) colour for the next paints until it is set to
    // null; the fill (or stroke) alpha still applies.
    virtual void SetFillPaint(std::shared_ptr<const TPDFPaint> /*paint*/) {}
    virtual void SetStrokePaint(std::shared_ptr<const TPDFPaint> /*paint*/) {}
    // The `sh` operator: the paint over the whole clip, with an opacity.
    virtual void PaintEverywhere(const TPDFPaint& /*paint*/, double /*alpha*/) {}

protected:
    TPDFGenericCanvas() = default;
    TPDFGenericCanvas(const TPDFGenericCanvas&) = default;
    TPDFGenericCanvas& operator=(const TPDFGenericCanvas&) = default;
};

} // namespace vintrel
