// Vector outputs of a page: canvases that record the renderer's drawing as Windows metafile
// records (EMF, placeable WMF) instead of pixels.
//
// Paths, pens, fills, clips and pictures become records. What the formats cannot hold (shadings,
// patterns, soft masks, blend modes, transparency groups, and for WMF also alpha, non-rectangular
// clips and turned pictures) is drawn by a raster "shadow" of the page, a Cairo surface that sees
// every call, and the affected area of that shadow is embedded as a picture: never dropped.
#pragma once

#include "VectorCanvas.h"

#include <vintrel/render/GDIPlusSettings.h>
#include <vintrel/render/GenericCanvas.h>
#include <vintrel/render/GenericShape.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vintrel {

class TPDFBitmap;

// One clip level: the path (device space), its rule, and the box of the whole chain.
struct TMetaClipNode
{
    std::shared_ptr<const TMetaClipNode> Parent;
    TPDFGenericShape Path;
    int Rule = FillRuleNonZero;
    // The node's path is one axis-aligned rectangle, given by Rect (x0, y0, x1, y1).
    bool IsRect = false;
    double Rect[4] = {0, 0, 0, 0};
    // Intersection of the boxes of every node of the chain, clipped to the page.
    double Box[4] = {0, 0, 0, 0};
    std::size_t Depth = 1;
};

// Integer device rectangle (pixels), half open.
struct TMetaRect
{
    int X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
    bool Empty() const noexcept { return X1 <= X0 || Y1 <= Y0; }
};

// The shadow is a raster of the page in device pixels, the canvas's own space: every call goes
// to it as it comes, and what the records cannot hold is embedded as opaque areas of it.
// Without a shadow (a page too large for a raster) what only it could draw is approximated with
// flat colours.
class TMetafileCanvas : public TVectorCanvas
{
public:
    ~TMetafileCanvas() override;

    // Metafiles store pictures uncompressed and their readers scale them: one to two samples
    // per device pixel each way are enough, where a raster keeps four for its filter.
    double PictureSampling() const noexcept override { return 0.5; }
    // The finished file, appended to `out`. Throws EOutputError when a size or count does not
    // fit the format's fields, or the file passed its output budget (records, the header and
    // the end record included, and bytes).
    virtual void WriteTo(std::string& out) = 0;

    int Width() const noexcept { return FWidth; }
    int Height() const noexcept { return FHeight; }
    // Number of areas embedded as pictures from the shadow and kept (for tests and reports).
    std::size_t RasterFallbacks() const noexcept { return FRasterCount; }

    void NewPath() override;
    void MoveTo(double x, double y) override;
    void LineTo(double x, double y) override;
    void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override;
    void QuadTo(double x1, double y1, double x2, double y2) override;
    void ClosePath() override;
    void StrokePath() override;
    void FillPath() override;
    void FillStrokePath() override;
    void DrawGraphic(const TPDFBitmap& graphic, double x1, double y1, double x2, double y2,
                     double x3, double y3) override;
    void EndPath() override;
    // The rule also becomes the rule of the path being built; a clip's rule becomes the fill
    // rule, as on the raster surface.
    void SetFillRule(int rule) override;
    void SetClipPending(int rule) override;
    TPDFClipHandle SaveClip() override;
    // Throws std::invalid_argument for a handle made by another kind of canvas.
    void RestoreClip(const TPDFClipHandle& handle) override;
    void FillMask(const TPDFBitmap& mask, double x1, double y1, double x2, double y2, double x3,
                  double y3) override;
    void DrawMaskedGraphic(const TPDFBitmap& graphic, double x1, double y1, double x2, double y2,
                           double x3, double y3, const TPDFBitmap& mask, double mx1, double my1,
                           double mx2, double my2, double mx3, double my3) override;
    bool FillGlyph(const TPDFGenericShape& outline, const TPDFMatrix& matrix) override;
    // Soft masks and paints are in device pixels already: the shadow takes them as they are.
    void SetSoftMask(std::shared_ptr<const TPDFSoftMaskImage> mask) override;
    void BeginGroup(double x0, double y0, double x1, double y1) override;
    void EndGroup(double alpha) override;
    void SetFillPaint(std::shared_ptr<const TPDFPaint> paint) override;
    void SetStrokePaint(std::shared_ptr<const TPDFPaint> paint) override;
    void PaintEverywhere(const TPDFPaint& paint, double alpha) override;

protected:
    // A page of width x height device pixels; the shadow is made when its raster fits
    // `maxShadowArea` pixels.
    TMetafileCanvas(int width, int height, const TGDIPlusSettings& settings,
                    std::int64_t maxShadowArea);

    // The pen in force in the records' terms: a usable width, cap, join and miter limit, and
    // the dashes in device pixels.
    struct TPen
    {
        TColor Color = 0;
        double Width = 0;
        int Cap = 0;
        int Join = 0;
        double MiterLimit = 10;
        std::vector<double> Dash; // device pixels, even count, empty for solid
        double DashPhase = 0;     // device pixels
    };
    const TPen& Pen();
    TColor FillColor() const noexcept { return State().FillColor; }
    // The clip chain in force (null: the whole page).
    const std::shared_ptr<const TMetaClipNode>& Clip() const noexcept { return FClip; }

    // Record writers. `path` holds MoveTo, LineTo, CurveTo and ClosePath in device space.
    virtual void EmitPath(const TPDFGenericShape& path, int rule, bool fill, bool stroke) = 0;
    // One glyph outline, filled with the fill colour under the nonzero rule.
    virtual void EmitGlyph(const TPDFGenericShape& path)
    {
        EmitPath(path, FillRuleNonZero, true, false);
    }
    // A fill with constant opacity below 1; false when the format has no way to hold it.
    virtual bool EmitAlphaFill(const TPDFGenericShape& /*path*/, int /*rule*/, double /*alpha*/)
    {
        return false;
    }
    // A picture (RGB24, or ARGB32 with its alpha) on the parallelogram of its three corners,
    // with a constant opacity; false when the format cannot place it so.
    virtual bool EmitPicture(const TPDFBitmap& picture, const TPDFPoint corners[3],
                             double alpha) = 0;
    // A stencil mask (A8) painted with the fill colour; false when the format cannot hold it.
    virtual bool EmitStencil(const TPDFBitmap& mask, const TPDFPoint corners[3], double alpha) = 0;
    // Opaque pixels of the shadow: `rect` of the page, rows of 0x00RRGGBB words `stride`
    // bytes apart starting at `rows`. They already show the clip's effect, so they are
    // recorded unclipped.
    virtual void EmitRaster(const TMetaRect& rect, const std::uint8_t* rows,
                            std::ptrdiff_t stride) = 0;
    // Whether the records can hold the clip chain in force.
    virtual bool CanClip(const TMetaClipNode* /*clip*/) const { return true; }
    // Record position marks, so the records of a transparency group can be taken back when the
    // group turns out to need the raster.
    virtual void PushMark() = 0;
    virtual void PopMark(bool rewind) = 0;

private:
    void Paint(bool fill, bool stroke);
    void ApplyPendingClip();
    // The area given (device space) cut to the clip and page, embedded from the shadow.
    void EmbedShadow(double x0, double y0, double x1, double y1);
    void Approximate(bool fill, bool stroke);
    bool PathBounds(const TPDFGenericShape& path, double box[4]) const noexcept;
    bool Plain() const noexcept;
    // Alphas as the records take them: a value that is not finite counts as opaque.
    double FillAlpha() const noexcept;
    double StrokeAlpha() const noexcept;
    // Whether a device box meets the clip (or the page).
    bool Visible(const double box[4]) const noexcept;
    void AddCommand(TShapeCommandKind kind, std::initializer_list<TPDFPoint> points);

    int FWidth;
    int FHeight;

    // The path is kept whole until its paint: the records need it as one, and only then is it
    // known whether it goes as records or from the shadow.
    TPDFGenericShape FPath;
    TPDFGenericShape FGlyph;
    bool FHasPath = false;
    bool FNeedMove = true;
    int FPathRule = FillRuleEvenOdd;
    double FCurrentX = 0;
    double FCurrentY = 0;
    TPen FPen;

    std::shared_ptr<const TMetaClipNode> FClip;
    TPDFClipHandle FLastHandle;

    struct TGroup
    {
        double Box[4];
        bool NeedsRaster = false;
        bool RasterBelow = false;
    };
    std::vector<TGroup> FGroups;
    std::size_t FRasterCount = 0;
    // The last raster embedded, while nothing has been recorded after it: a later raster
    // near it replaces it with their union (the shadow holds both), so areas painted again
    // and again (shadings over the whole page, bands) are embedded once.
    bool FRasterMarked = false;
    TMetaRect FLastRaster;
    void Settle();
};

// Enhanced metafile (MS-EMF): Béziers kept, geometric pens with user dashes, clip paths,
// pictures as DIBs (AlphaBlend where they carry alpha).
class TEMFCanvas final : public TMetafileCanvas
{
public:
    // `dpi` gives the physical size of the frame (0.01 mm): the page is width / dpi inches wide.
    TEMFCanvas(int width, int height, double dpi, const TGDIPlusSettings& settings,
               std::int64_t maxShadowArea);
    ~TEMFCanvas() override;
    void WriteTo(std::string& out) override;

protected:
    void EmitPath(const TPDFGenericShape& path, int rule, bool fill, bool stroke) override;
    // Glyphs of one colour under one clip gather into one path, filled once: opaque glyphs
    // painted together look as painted one by one, and a text run costs one bracket.
    void EmitGlyph(const TPDFGenericShape& path) override;
    bool EmitAlphaFill(const TPDFGenericShape& path, int rule, double alpha) override;
    bool EmitPicture(const TPDFBitmap& picture, const TPDFPoint corners[3], double alpha) override;
    bool EmitStencil(const TPDFBitmap& mask, const TPDFPoint corners[3], double alpha) override;
    void EmitRaster(const TMetaRect& rect, const std::uint8_t* rows,
                    std::ptrdiff_t stride) override;
    void PushMark() override;
    void PopMark(bool rewind) override;

private:
    struct TState;
    std::unique_ptr<TState> FState;
    TPDFGenericShape FClosedFigures;
    TPDFGenericShape FGlyphs;
    TColor FGlyphColor = 0;
    std::shared_ptr<const TMetaClipNode> FGlyphClip;
    void FlushGlyphs();
};

// Placeable Windows metafile (MS-WMF): Béziers flattened to polygons, 16-bit coordinates (a
// page too large for them is scaled through the header's units per inch), rectangular clips,
// upright pictures as DIBs.
class TWMFCanvas final : public TMetafileCanvas
{
public:
    TWMFCanvas(int width, int height, double dpi, const TGDIPlusSettings& settings,
               std::int64_t maxShadowArea);
    ~TWMFCanvas() override;
    void WriteTo(std::string& out) override;
    // Logical units per device pixel, and the header's units per inch.
    double Scale() const noexcept;
    int UnitsPerInch() const noexcept;

protected:
    void EmitPath(const TPDFGenericShape& path, int rule, bool fill, bool stroke) override;
    bool EmitPicture(const TPDFBitmap& picture, const TPDFPoint corners[3], double alpha) override;
    bool EmitStencil(const TPDFBitmap& mask, const TPDFPoint corners[3], double alpha) override;
    void EmitRaster(const TMetaRect& rect, const std::uint8_t* rows,
                    std::ptrdiff_t stride) override;
    bool CanClip(const TMetaClipNode* clip) const override;
    void PushMark() override;
    void PopMark(bool rewind) override;

private:
    struct TState;
    std::unique_ptr<TState> FState;
};

} // namespace vintrel
