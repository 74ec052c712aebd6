// The raster drawing surface: the canvas operations on a Cairo image surface, with
// anti-aliasing, alpha, pens, fill rules, clipping and pictures drawn onto parallelograms.
#pragma once

#include <vintrel/render/GDIPlusSettings.h>
#include <vintrel/render/GenericCanvas.h>
#include <vintrel/render/GenericShape.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_pattern cairo_pattern_t;

namespace vintrel {

class TPDFBitmap;
class TPDFGlyphMaskCache;
class TClipNode;
struct TPathGuardScratch;

class TPDFPicasso final : public TPDFGenericCanvas
{
public:
    // Draws on `target` (RGB24 or ARGB32), which must outlive the surface. Throws
    // EPDFSurfaceError when Cairo cannot draw on it.
    TPDFPicasso(TPDFBitmap& target, const TGDIPlusSettings& settings);
    ~TPDFPicasso() override;
    TPDFPicasso(const TPDFPicasso&) = delete;
    TPDFPicasso& operator=(const TPDFPicasso&) = delete;

    void NewPath() override;
    void MoveTo(double x, double y) override;
    void LineTo(double x, double y) override;
    void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override;
    void QuadTo(double x1, double y1, double x2, double y2) override;
    void ClosePath() override;
    void StrokePath() override;
    void FillPath() override;
    void FillStrokePath() override;
    // Without SmoothImages (or without AntiAlias) pictures are sampled nearest-neighbour and
    // their edges are not anti-aliased.
    void DrawGraphic(const TPDFBitmap& graphic, double x1, double y1, double x2, double y2,
                     double x3, double y3) override;
    void DrawMaskedGraphic(const TPDFBitmap& graphic, double x1, double y1, double x2, double y2,
                           double x3, double y3, const TPDFBitmap& mask, double mx1, double my1,
                           double mx2, double my2, double mx3, double my3) override;
    void FillMask(const TPDFBitmap& mask, double x1, double y1, double x2, double y2, double x3,
                  double y3) override;
    bool DrawsGrayPictures() const override { return true; }
    void SetImageInterpolation(bool smoothWhenEnlarged) override
    {
        FSmoothEnlarged = smoothWhenEnlarged;
    }
    bool SupportsPaints() const noexcept override { return true; }
    void SetFillPaint(std::shared_ptr<const TPDFPaint> paint) override;
    void SetStrokePaint(std::shared_ptr<const TPDFPaint> paint) override;
    void PaintEverywhere(const TPDFPaint& paint, double alpha) override;

    // Glyphs go through the cache's coverage masks when one is set (it must outlive the
    // canvas's drawing); without one they are filled as outlines.
    void SetGlyphMasks(TPDFGlyphMaskCache* cache) noexcept { FGlyphMasks = cache; }
    bool FillGlyph(const TPDFGenericShape& outline, const TPDFMatrix& matrix) override;
    void EndPath() override;
    void SetFillColor(TColor color) override;
    void SetFillAlpha(double alpha) override;
    void SetStrokeColor(TColor color) override;
    void SetStrokeAlpha(double alpha) override;
    void SetLineWidth(double width) override;
    void SetPenShape(double a, double b, double c, double d, double userWidth) override;
    void SetLineCap(int cap) override;
    void SetLineJoin(int join) override;
    void SetMiterLimit(double limit) override;
    void SetDash(std::span<const double> dashes, double phase) override;
    void SetFillRule(int rule) override;
    void SetClipPending(int rule) override;
    // The handle keeps its clip alive; restoring the handle that is in force costs nothing.
    TPDFClipHandle SaveClip() override;
    // Throws std::invalid_argument for a handle made by another kind of canvas.
    void RestoreClip(const TPDFClipHandle& handle) override;

    void SetBlendMode(TPDFBlendMode mode) override { FBlend = mode; }
    void SetSoftMask(std::shared_ptr<const TPDFSoftMaskImage> mask) override;
    void BeginGroup(double x0, double y0, double x1, double y1) override;
    void EndGroup(double alpha) override;
    void BeginGroupOnBackdrop(double x0, double y0, double x1, double y1) override;

    // Paints `pattern` (device space) over the whole clip in force, with `alpha`, the blend
    // mode and the soft mask: the road of area paints such as shadings. A clip set just before
    // (W n, then this paint, then Q) is filled as a path instead of becoming a clip mask.
    void PaintPattern(cairo_pattern_t* pattern, double alpha);

    // The picture stretched into an axis-aligned rectangle, with the quality settings as they
    // are (SmoothImages is not consulted).
    void DrawImageRect(const TPDFBitmap& image, double x, double y, double width, double height);

    const TGDIPlusSettings& Settings() const noexcept { return FSettings; }
    TPDFBitmap& Target() const noexcept { return *FTarget; }
    // Number of clips in force (for diagnostics and tests).
    std::size_t ClipDepth() const noexcept;
    // The Cairo context, for diagnostics and tests only.
    cairo_t* CairoContext() const noexcept { return FCairo; }

private:
    bool BeginSegment();
    void RecordOrEmit(const TShapeCommand& command);
    void EnterGuardMode();
    void Paint(bool fill, bool stroke);
    void ApplyFill();
    // Fills (or strokes) the current path, which stays, with the fill (or stroke) source.
    void FillCurrentPath();
    void StrokeCurrentPath();
    // Strokes the current path (kept) with the source set; with the elliptical pen in force,
    // under the pen's matrix (the source stays locked to device space, as set before).
    void StrokeKeepingPath();
    void PaintThroughPath(const TPDFPaint& paint, double alpha, bool stroke);
    void ApplyPen(double& reach, double& dashPeriod);
    void FinishPath();
    void ApplyPendingClip();
    // Brings Cairo's clip up to the chain in force; clips are applied only when something is
    // drawn under them, so a clip set and restored with nothing painted costs no Cairo work.
    void SyncClip();
    // Around one paint: the blend mode, and under a soft mask a group the paint is drawn into
    // and then composited through the mask. Returns whether a group was pushed.
    bool BeginTransparentPaint();
    void EndTransparentPaint(bool pushed);
    void ApplyNode(const TClipNode& node);
    void PopApplied();
    // Composites the source (a group just popped) with `alpha`, the soft mask, the masked
    // clip and the blend mode.
    void CompositeSource(double alpha);
    void RestoreTo(const std::shared_ptr<const TClipNode>& target);
    void Recover();
    void DrawPicture(const TPDFBitmap& image, double x1, double y1, double x2, double y2, double x3,
                     double y3, bool imageQuality, bool asMask = false,
                     const TPDFBitmap* mask = nullptr, const double* maskCorners = nullptr);
    void CheckCairo();
    void CreateContext();
    TPathGuardScratch& GuardScratch();

    TPDFBitmap* FTarget;
    TGDIPlusSettings FSettings;
    cairo_t* FCairo = nullptr;

    // Path under construction.
    bool FHasPath = false;
    bool FNeedMove = true;
    bool FGuarded = false;
    int FPathRule = FillRuleEvenOdd;
    double FCurrentX = 0.0;
    double FCurrentY = 0.0;
    // Length of the path's lines and control polygons, which bounds the work of dashing it.
    double FPathLength = 0.0;
    // The path in our own form once a point fell outside the guard box.
    TPDFGenericShape FGuardPath;
    std::unique_ptr<TPathGuardScratch> FGuardScratch;

    // Pen and brush.
    TColor FFillColor = 0;
    TColor FStrokeColor = 0;
    double FFillAlpha = 1.0;
    double FStrokeAlpha = 1.0;
    std::shared_ptr<const TPDFPaint> FFillPaint;
    std::shared_ptr<const TPDFPaint> FStrokePaint;
    double FLineWidth = 0.0;
    // The user-space pen; set when it is markedly uneven on the device (see StrokeWithPen).
    double FPen[4] = {1, 0, 0, 1};
    double FPenUserWidth = 0.0;
    bool FPenUneven = false;
    // True while a stroke is drawn with the elliptical pen.
    bool FPenActive = false;
    int FLineCap = 0;
    int FLineJoin = 0;
    double FMiterLimit = 0.0;
    std::vector<double> FDash;
    double FDashPhase = 0.0;
    std::vector<double> FDashDevice;
    // Cairo copies the dash on every set, so it is handed over only after a change.
    bool FDashApplied = false;
    double FDashAppliedWidth = 0.0;
    bool FDashAppliedOn = false;
    int FFillRule = FillRuleUnset;
    bool FSmoothEnlarged = true;
    TPDFGlyphMaskCache* FGlyphMasks = nullptr;

    // Clip: the chain in force and its nodes as applied to Cairo, one save level each.
    bool FClipPending = false;
    std::shared_ptr<const TClipNode> FClip;
    std::vector<std::shared_ptr<const TClipNode>> FApplied;
    std::vector<std::shared_ptr<const TClipNode>> FReapply;
    // The applied complex clip that paints are composited through instead of a Cairo clip
    // (at most one; further complex clips in the chain are Cairo clips), and its index.
    const TClipNode* FMaskedClip = nullptr;
    std::size_t FMaskedIndex = 0;

    // Transparency.
    TPDFBlendMode FBlend = TPDFBlendMode::Normal;
    std::shared_ptr<const TPDFSoftMaskImage> FSoftMask;
    // Open groups: the number of clip nodes applied when each began, below which the group's
    // content does not restore.
    struct TOpenGroup
    {
        std::size_t Applied;
        // The masked clip in force outside; the group as a whole is composited through it.
        const TClipNode* MaskedClip;
        std::size_t MaskedIndex;
        // Drawn on a copy of its backdrop: composited by replacing it, not over it.
        bool OnBackdrop = false;
    };
    std::vector<TOpenGroup> FGroups;
};

} // namespace vintrel
