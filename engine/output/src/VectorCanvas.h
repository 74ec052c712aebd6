// The base of the vector devices (EMF, WMF, EPS): the pen, brush and transparency state the
// interpreter sets, the output budget, and the raster shadow that follows every call so that
// what a vector format cannot hold is taken from its pixels.
#pragma once

#include "VectorShadow.h"

#include <vintrel/output/OutputBudget.h>
#include <vintrel/render/GenericCanvas.h>

#include <memory>
#include <span>
#include <vector>

namespace vintrel {

class TPDFGlyphMaskCache;

// What the setters stored, as they were given (each device reads it in its own terms).
struct TVectorState
{
    TColor FillColor = 0;
    TColor StrokeColor = 0;
    double FillAlpha = 1;
    double StrokeAlpha = 1;
    // In the canvas's units, as the interpreter measured the pen.
    double LineWidth = 0;
    // The pen's linear matrix and its width in user space (SetPenShape); 0 when none was given.
    double Pen[4] = {1, 0, 0, 1};
    double PenUserWidth = 0;
    int LineCap = 0;
    int LineJoin = 0;
    double MiterLimit = 10;
    // Multiples of the line width, as SetDash takes them.
    std::vector<double> Dash;
    double DashPhase = 0;
    int FillRule = FillRuleUnset;
    // A clip waits for the next paint or EndPath, with the rule it was given.
    bool ClipPending = false;
    int ClipRule = FillRuleNonZero;
    std::shared_ptr<const TPDFPaint> FillPaint;
    std::shared_ptr<const TPDFPaint> StrokePaint;
    TPDFBlendMode BlendMode = TPDFBlendMode::Normal;
    std::shared_ptr<const TPDFSoftMaskImage> SoftMask;
};

class TVectorCanvas : public TPDFGenericCanvas
{
public:
    ~TVectorCanvas() override;
    TVectorCanvas(const TVectorCanvas&) = delete;
    TVectorCanvas& operator=(const TVectorCanvas&) = delete;

    // Records (or lines) and bytes the file may take. Past them nothing more is kept and
    // OutputBudgetSpent() tells.
    void SetOutputBudget(const TPDFOutputBudget& budget) noexcept { FMeter.SetBudget(budget); }
    bool OutputBudgetSpent() const noexcept override { return FMeter.Spent(); }
    // Whether the raster shadow exists (it does not for pages too large for a raster).
    bool HasShadow() const noexcept { return FShadow != nullptr; }
    // Glyph coverage masks for the shadow's text.
    void SetGlyphMasks(TPDFGlyphMaskCache* cache) noexcept;

    // The setters store the value and pass it on to every raster that follows the canvas;
    // widths are scaled to the raster's pixels.
    void SetFillColor(TColor color) override;
    void SetFillAlpha(double alpha) override;
    void SetStrokeColor(TColor color) override;
    void SetStrokeAlpha(double alpha) override;
    void SetLineWidth(double width) override;
    // Stored only: a device whose strokes take the shape tells its rasters in its own space.
    void SetPenShape(double a, double b, double c, double d, double userWidth) override;
    void SetLineCap(int cap) override;
    void SetLineJoin(int join) override;
    void SetMiterLimit(double limit) override;
    void SetDash(std::span<const double> dashes, double phase) override;
    // A rule outside the three codes is passed on and otherwise ignored, as the raster
    // surface does.
    void SetFillRule(int rule) override;
    void SetClipPending(int rule) override;
    void SetImageInterpolation(bool smoothWhenEnlarged) override;
    void SetBlendMode(TPDFBlendMode mode) override;
    // Paints and soft masks are placed in the canvas's space: stored only, each device passes
    // them to its rasters placed for their pixels.
    void SetSoftMask(std::shared_ptr<const TPDFSoftMaskImage> mask) override;
    bool SupportsPaints() const noexcept override { return true; }
    void SetFillPaint(std::shared_ptr<const TPDFPaint> paint) override;
    void SetStrokePaint(std::shared_ptr<const TPDFPaint> paint) override;

protected:
    explicit TVectorCanvas(const TVectorState& initial);

    const TVectorState& State() const noexcept { return FVectorState; }
    // For a device's own changes of the state; they are not passed to the rasters.
    TVectorState& EditState() noexcept { return FVectorState; }
    TPDFOutputMeter& Meter() noexcept { return FMeter; }
    const TPDFOutputMeter& Meter() const noexcept { return FMeter; }

    TVectorShadow* Shadow() const noexcept { return FShadow.get(); }
    void SetShadow(std::unique_ptr<TVectorShadow> shadow) noexcept { FShadow = std::move(shadow); }
    // A raster besides the shadow that follows the state as well, and its pixels per unit of
    // the canvas's space; null for none.
    virtual TPDFPicasso* SideRaster(double& /*scale*/) noexcept { return nullptr; }
    // Calls `apply(surface, pixels per unit)` for the shadow and the side raster.
    template <typename F> void ForEachRaster(F&& apply)
    {
        if (FShadow)
            apply(FShadow->Surface(), FShadow->Scale());
        double scale = 1;
        if (TPDFPicasso* side = SideRaster(scale))
            apply(*side, scale);
    }

private:
    TVectorState FVectorState;
    TPDFOutputMeter FMeter;
    std::unique_ptr<TVectorShadow> FShadow;
};

} // namespace vintrel
