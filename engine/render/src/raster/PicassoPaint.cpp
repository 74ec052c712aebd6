// Shadings and patterns on the raster surface: fills, strokes and `sh` with a paint source.
#include <vintrel/render/Picasso.h>

#include "raster/ClipChain.h"
#include "raster/Paint.h"

#include <cairo.h>

namespace vintrel {

namespace {

bool AnyLimitEmpty(const TPDFPaint& paint) noexcept
{
    for (const auto& polygon : paint.Limits)
        if (polygon.size() < 3)
            return true;
    return false;
}

// Intersects the clip with the paint's limits; the path is left empty.
void ClipToLimits(cairo_t* cr, const TPDFPaint& paint)
{
    for (const auto& polygon : paint.Limits) {
        cairo_new_path(cr);
        cairo_move_to(cr, polygon[0].x, polygon[0].y);
        for (std::size_t i = 1; i < polygon.size(); ++i)
            cairo_line_to(cr, polygon[i].x, polygon[i].y);
        cairo_close_path(cr);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        cairo_clip(cr);
    }
    cairo_new_path(cr);
}

double ByteAlpha(double alpha) noexcept
{
    return UnitToByte(alpha) / 255.0;
}

void SetBackground(cairo_t* cr, const TPDFPaint& paint, double alpha)
{
    cairo_set_source_rgba(cr, ColorRed(paint.Background) / 255.0,
                          ColorGreen(paint.Background) / 255.0, ColorBlue(paint.Background) / 255.0,
                          alpha);
}

} // namespace

void TPDFPicasso::SetFillPaint(std::shared_ptr<const TPDFPaint> paint)
{
    FFillPaint = std::move(paint);
}

void TPDFPicasso::SetStrokePaint(std::shared_ptr<const TPDFPaint> paint)
{
    FStrokePaint = std::move(paint);
}

void TPDFPicasso::FillCurrentPath()
{
    if (!FFillPaint) {
        ApplyFill();
        cairo_fill_preserve(FCairo);
        return;
    }
    cairo_set_fill_rule(FCairo, CairoRule(FPathRule));
    PaintThroughPath(*FFillPaint, FFillAlpha, false);
}

void TPDFPicasso::StrokeCurrentPath()
{
    if (!FStrokePaint) {
        StrokeKeepingPath();
        return;
    }
    PaintThroughPath(*FStrokePaint, FStrokeAlpha, true);
}

void TPDFPicasso::StrokeKeepingPath()
{
    if (!FPenActive) {
        cairo_stroke_preserve(FCairo);
        return;
    }
    // The path stays in device space and the pen is given in user space: Cairo strokes it as
    // PDF means it. The source was set before, so it stays locked to device space.
    cairo_matrix_t saved;
    cairo_get_matrix(FCairo, &saved);
    const double width = cairo_get_line_width(FCairo);
    const cairo_matrix_t pen{FPen[0], FPen[1], FPen[2], FPen[3], 0.0, 0.0};
    cairo_set_matrix(FCairo, &pen);
    cairo_set_line_width(FCairo, FPenUserWidth);
    cairo_stroke_preserve(FCairo);
    cairo_set_matrix(FCairo, &saved);
    cairo_set_line_width(FCairo, width);
}

// The path stays as it was for a stroke or clip that follows.
void TPDFPicasso::PaintThroughPath(const TPDFPaint& paint, double alpha, bool stroke)
{
    if (AnyLimitEmpty(paint))
        return;
    TCairoPathPtr path(cairo_copy_path(FCairo));
    if (!path || path->status != CAIRO_STATUS_SUCCESS)
        return;
    cairo_save(FCairo);
    if (!stroke) {
        // The fill area becomes the clip, and the paint covers it.
        cairo_clip(FCairo);
        ClipToLimits(FCairo, paint);
        if (paint.HasBackground) {
            SetBackground(FCairo, paint, ByteAlpha(alpha));
            cairo_paint(FCairo);
        }
        cairo_set_source(FCairo, paint.Pattern);
        cairo_paint_with_alpha(FCairo, ByteAlpha(alpha));
    } else {
        ClipToLimits(FCairo, paint);
        cairo_append_path(FCairo, path.get());
        const bool group = alpha < 1.0;
        // A translucent stroke is drawn whole first, so that its overlaps are not darker.
        if (group)
            cairo_push_group(FCairo);
        if (paint.HasBackground) {
            SetBackground(FCairo, paint, 1.0);
            StrokeKeepingPath();
        }
        cairo_set_source(FCairo, paint.Pattern);
        StrokeKeepingPath();
        cairo_new_path(FCairo);
        if (group) {
            cairo_pop_group_to_source(FCairo);
            cairo_paint_with_alpha(FCairo, ByteAlpha(alpha));
        }
    }
    cairo_restore(FCairo);
    cairo_new_path(FCairo);
    cairo_append_path(FCairo, path.get());
}

void TPDFPicasso::PaintEverywhere(const TPDFPaint& paint, double alpha)
{
    if (AnyLimitEmpty(paint))
        return;
    if (paint.Limits.empty()) {
        PaintPattern(paint.Pattern, alpha);
        return;
    }
    // The clip chain is brought up to date before the limits are clipped to on top of it, so
    // that restoring them leaves the chain as it was.
    SyncClip();
    TCairoPathPtr building;
    if (FHasPath && !FGuarded)
        building.reset(cairo_copy_path(FCairo));
    cairo_save(FCairo);
    ClipToLimits(FCairo, paint);
    const bool pushed = BeginTransparentPaint();
    cairo_set_source(FCairo, paint.Pattern);
    cairo_paint_with_alpha(FCairo, ByteAlpha(alpha));
    EndTransparentPaint(pushed);
    cairo_restore(FCairo);
    FDashApplied = false;
    cairo_new_path(FCairo);
    if (building && building->status == CAIRO_STATUS_SUCCESS)
        cairo_append_path(FCairo, building.get());
    CheckCairo();
}

} // namespace vintrel
