// Blend modes, soft masks and transparency groups on the raster surface (ISO 32000-1 11).
#include <vintrel/render/Picasso.h>
#include "raster/CairoAccess.h"
#include <vintrel/render/SoftMask.h>

#include "raster/ClipChain.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace vintrel {

namespace {

// Cairo has every PDF blend mode as an operator, with the formulas of ISO 32000-1 11.3.5.
cairo_operator_t BlendOperator(TPDFBlendMode mode) noexcept
{
    switch (mode) {
    case TPDFBlendMode::Multiply:
        return CAIRO_OPERATOR_MULTIPLY;
    case TPDFBlendMode::Screen:
        return CAIRO_OPERATOR_SCREEN;
    case TPDFBlendMode::Overlay:
        return CAIRO_OPERATOR_OVERLAY;
    case TPDFBlendMode::Darken:
        return CAIRO_OPERATOR_DARKEN;
    case TPDFBlendMode::Lighten:
        return CAIRO_OPERATOR_LIGHTEN;
    case TPDFBlendMode::ColorDodge:
        return CAIRO_OPERATOR_COLOR_DODGE;
    case TPDFBlendMode::ColorBurn:
        return CAIRO_OPERATOR_COLOR_BURN;
    case TPDFBlendMode::HardLight:
        return CAIRO_OPERATOR_HARD_LIGHT;
    case TPDFBlendMode::SoftLight:
        return CAIRO_OPERATOR_SOFT_LIGHT;
    case TPDFBlendMode::Difference:
        return CAIRO_OPERATOR_DIFFERENCE;
    case TPDFBlendMode::Exclusion:
        return CAIRO_OPERATOR_EXCLUSION;
    case TPDFBlendMode::Hue:
        return CAIRO_OPERATOR_HSL_HUE;
    case TPDFBlendMode::Saturation:
        return CAIRO_OPERATOR_HSL_SATURATION;
    case TPDFBlendMode::Color:
        return CAIRO_OPERATOR_HSL_COLOR;
    case TPDFBlendMode::Luminosity:
        return CAIRO_OPERATOR_HSL_LUMINOSITY;
    case TPDFBlendMode::Normal:
        break;
    }
    return CAIRO_OPERATOR_OVER;
}

} // namespace

void TPDFPicasso::SetSoftMask(std::shared_ptr<const TPDFSoftMaskImage> mask)
{
    FSoftMask = std::move(mask);
}

bool TPDFPicasso::BeginTransparentPaint()
{
    SyncClip();
    if (!FSoftMask && FMaskedClip == nullptr) {
        if (FBlend != TPDFBlendMode::Normal) {
            cairo_set_operator(FCairo, BlendOperator(FBlend));
        }
        return false;
    }
    cairo_save(FCairo);
    if (FSoftMask) {
        // The group is no larger than the mask: outside it nothing shows. Cairo sizes a group
        // by the clip, so the mask's rectangle is clipped to first; the path survives.
        TCairoPathPtr path(cairo_copy_path(FCairo));
        cairo_new_path(FCairo);
        cairo_rectangle(FCairo, FSoftMask->X, FSoftMask->Y, FSoftMask->Mask.Width(),
                        FSoftMask->Mask.Height());
        cairo_clip(FCairo);
        if (path && path->status == CAIRO_STATUS_SUCCESS) {
            cairo_append_path(FCairo, path.get());
        }
    }
    cairo_push_group(FCairo);
    cairo_set_operator(FCairo, CAIRO_OPERATOR_OVER);
    return true;
}

void TPDFPicasso::EndTransparentPaint(bool pushed)
{
    if (!pushed) {
        if (FBlend != TPDFBlendMode::Normal) {
            cairo_set_operator(FCairo, CAIRO_OPERATOR_OVER);
        }
        return;
    }
    cairo_pop_group_to_source(FCairo);
    CompositeSource(1.0);
    cairo_restore(FCairo);
    // The restore brought back the pen of before the paint.
    FDashApplied = false;
}

void TPDFPicasso::CompositeSource(double alpha)
{
    const double opacity = std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 1.0;
    // Alpha and the soft mask are folded into the source while another mask remains.
    if (FSoftMask && opacity < 1.0) {
        cairo_push_group(FCairo);
        cairo_set_operator(FCairo, CAIRO_OPERATOR_OVER);
        cairo_paint_with_alpha(FCairo, opacity);
        cairo_pop_group_to_source(FCairo);
    }
    if (FSoftMask && FMaskedClip != nullptr) {
        cairo_push_group(FCairo);
        cairo_set_operator(FCairo, CAIRO_OPERATOR_OVER);
        cairo_mask_surface(FCairo, CairoSurfaceOf(FSoftMask->Mask), FSoftMask->X, FSoftMask->Y);
        cairo_pop_group_to_source(FCairo);
    }
    cairo_set_operator(FCairo, BlendOperator(FBlend));
    if (FMaskedClip != nullptr) {
        if (!FSoftMask && opacity < 1.0) {
            cairo_push_group(FCairo);
            cairo_set_operator(FCairo, CAIRO_OPERATOR_OVER);
            cairo_paint_with_alpha(FCairo, opacity);
            cairo_pop_group_to_source(FCairo);
            cairo_set_operator(FCairo, BlendOperator(FBlend));
        }
        cairo_mask_surface(FCairo, CairoSurfaceOf(*FMaskedClip->Mask), FMaskedClip->MaskX,
                           FMaskedClip->MaskY);
    } else if (FSoftMask) {
        cairo_mask_surface(FCairo, CairoSurfaceOf(FSoftMask->Mask), FSoftMask->X, FSoftMask->Y);
    } else {
        cairo_paint_with_alpha(FCairo, opacity);
    }
}

void TPDFPicasso::BeginGroup(double x0, double y0, double x1, double y1)
{
    SyncClip();
    TCairoPathPtr building;
    if (FHasPath && !FGuarded) {
        building.reset(cairo_copy_path(FCairo));
    }
    // The group's surface is the size of its bounding box within the clip, not of the page.
    const double left = std::clamp(std::floor(std::min(x0, x1)), -1.0, FTarget->Width() + 1.0);
    const double right = std::clamp(std::ceil(std::max(x0, x1)), -1.0, FTarget->Width() + 1.0);
    const double top = std::clamp(std::floor(std::min(y0, y1)), -1.0, FTarget->Height() + 1.0);
    const double bottom = std::clamp(std::ceil(std::max(y0, y1)), -1.0, FTarget->Height() + 1.0);
    cairo_save(FCairo);
    cairo_new_path(FCairo);
    if (std::isfinite(left + right + top + bottom)) {
        cairo_rectangle(FCairo, left, top, right - left, bottom - top);
        cairo_clip(FCairo);
    }
    cairo_push_group(FCairo);
    cairo_set_operator(FCairo, CAIRO_OPERATOR_OVER);
    if (building && building->status == CAIRO_STATUS_SUCCESS) {
        cairo_append_path(FCairo, building.get());
    }
    FGroups.push_back({FApplied.size(), FMaskedClip, FMaskedIndex});
    FMaskedClip = nullptr;
    FDashApplied = false;
    CheckCairo();
}

void TPDFPicasso::BeginGroupOnBackdrop(double x0, double y0, double x1, double y1)
{
    // Under a masked clip the group is drawn isolated, as before.
    if (FMaskedClip != nullptr) {
        BeginGroup(x0, y0, x1, y1);
        return;
    }
    cairo_surface_t* below = cairo_get_group_target(FCairo);
    cairo_surface_reference(below);
    BeginGroup(x0, y0, x1, y1);
    // The whole copy, without the clip: the clip's partly covered edge pixels count once, when
    // the group is composited, not twice.
    cairo_save(FCairo);
    cairo_reset_clip(FCairo);
    cairo_identity_matrix(FCairo);
    cairo_set_source_surface(FCairo, below, 0, 0);
    cairo_set_operator(FCairo, CAIRO_OPERATOR_SOURCE);
    cairo_paint(FCairo);
    cairo_restore(FCairo);
    cairo_surface_destroy(below);
    FGroups.back().OnBackdrop = true;
    CheckCairo();
}

void TPDFPicasso::EndGroup(double alpha)
{
    if (FGroups.empty()) {
        return;
    }
    const TOpenGroup group = FGroups.back();
    while (FApplied.size() > group.Applied) {
        PopApplied();
    }
    FGroups.pop_back();
    FMaskedClip = group.MaskedClip;
    FMaskedIndex = group.MaskedIndex;
    TCairoPathPtr building;
    if (FHasPath && !FGuarded) {
        building.reset(cairo_copy_path(FCairo));
    }
    cairo_pop_group_to_source(FCairo);
    if (group.OnBackdrop) {
        // The group holds backdrop and content together: it replaces the backdrop in the
        // proportion of alpha times the soft mask (SOURCE through a mask interpolates).
        const double opacity = std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 1.0;
        if (FSoftMask) {
            cairo_pattern_t* mask = nullptr;
            if (opacity < 1.0) {
                cairo_push_group_with_content(FCairo, CAIRO_CONTENT_ALPHA);
                cairo_set_source_surface(FCairo, CairoSurfaceOf(FSoftMask->Mask), FSoftMask->X,
                                         FSoftMask->Y);
                cairo_paint_with_alpha(FCairo, opacity);
                mask = cairo_pop_group(FCairo);
            }
            cairo_set_operator(FCairo, CAIRO_OPERATOR_SOURCE);
            if (mask != nullptr) {
                cairo_mask(FCairo, mask);
                cairo_pattern_destroy(mask);
            } else {
                cairo_mask_surface(FCairo, CairoSurfaceOf(FSoftMask->Mask), FSoftMask->X,
                                   FSoftMask->Y);
            }
        } else {
            cairo_set_operator(FCairo, CAIRO_OPERATOR_SOURCE);
            cairo_paint_with_alpha(FCairo, opacity);
        }
    } else {
        CompositeSource(alpha);
    }
    cairo_restore(FCairo);
    cairo_new_path(FCairo);
    if (building && building->status == CAIRO_STATUS_SUCCESS) {
        cairo_append_path(FCairo, building.get());
    }
    FDashApplied = false;
    CheckCairo();
}

void TPDFPicasso::PaintPattern(cairo_pattern_t* pattern, double alpha)
{
    if (pattern == nullptr || cairo_pattern_status(pattern) != CAIRO_STATUS_SUCCESS) {
        return;
    }
    const double opacity = std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 1.0;
    TCairoPathPtr building;
    if (FHasPath && !FGuarded) {
        building.reset(cairo_copy_path(FCairo));
    }
    // One clip node set since the last paint, directly on the applied chain, with no soft mask
    // and full opacity: fill that node's path with the pattern instead of clipping to it.
    const std::shared_ptr<const TClipNode>& applied =
        FApplied.empty() ? std::shared_ptr<const TClipNode>() : FApplied.back();
    const bool asFill = !FSoftMask && FMaskedClip == nullptr && opacity >= 1.0 && FClip &&
                        FClip->Parent == applied &&
                        (FGroups.empty() || FApplied.size() >= FGroups.back().Applied);
    if (asFill) {
        cairo_new_path(FCairo);
        cairo_append_path(FCairo, FClip->Path.get());
        cairo_set_fill_rule(FCairo, FClip->Rule);
        cairo_set_source(FCairo, pattern);
        cairo_set_operator(FCairo, BlendOperator(FBlend));
        cairo_fill(FCairo);
    } else {
        cairo_new_path(FCairo);
        const bool pushed = BeginTransparentPaint();
        cairo_set_source(FCairo, pattern);
        cairo_paint_with_alpha(FCairo, opacity);
        EndTransparentPaint(pushed);
    }
    cairo_set_operator(FCairo, CAIRO_OPERATOR_OVER);
    cairo_set_source_rgb(FCairo, 0.0, 0.0, 0.0);
    cairo_new_path(FCairo);
    if (building && building->status == CAIRO_STATUS_SUCCESS) {
        cairo_append_path(FCairo, building.get());
    }
    CheckCairo();
}

} // namespace vintrel
