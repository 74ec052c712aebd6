#include <vintrel/render/PDFBitmap.h>
#include "raster/CairoAccess.h"
#include <vintrel/render/Picasso.h>

#include "raster/ClipChain.h"
#include "raster/Paint.h"
#include "raster/PicassoGuard.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace vintrel {

namespace {

// A parallelogram this small (square pixels) shows nothing, and its inverse would be
// unusable.
constexpr double MinImageArea = 1e-6;
// The image library samples through a 16.16 fixed-point matrix: an inverse that scales
// more than this fails the whole drawing call. Such a picture maps thousands of its pixels
// onto one device pixel's width or less.
constexpr double MaxPatternScale = 16384.0;

struct TPatternDeleter
{
    void operator()(cairo_pattern_t* pattern) const noexcept { cairo_pattern_destroy(pattern); }
};

// A picture's pattern placed on the parallelogram whose upper-left, upper-right and lower-left
// corners are (x1, y1), (x2, y2), (x3, y3); null when the placement is unusable.
std::unique_ptr<cairo_pattern_t, TPatternDeleter> PlacedPattern(const TPDFBitmap& image, double x1,
                                                                double y1, double x2, double y2,
                                                                double x3, double y3, bool smooth)
{
    if (CairoSurfaceOf(image) == nullptr) {
        return nullptr;
    }
    for (double v : {x1, y1, x2, y2, x3, y3}) {
        if (!std::isfinite(v)) {
            return nullptr;
        }
    }
    const double ux = x2 - x1;
    const double uy = y2 - y1;
    const double vx = x3 - x1;
    const double vy = y3 - y1;
    if (!(std::fabs(ux * vy - uy * vx) >= MinImageArea)) {
        return nullptr;
    }
    // Image pixel space to device space: the image's top-left corner lands on (x1, y1), its
    // top edge runs to (x2, y2) and its left edge to (x3, y3).
    const double w = image.Width();
    const double h = image.Height();
    cairo_matrix_t toPattern;
    cairo_matrix_init(&toPattern, ux / w, uy / w, vx / h, vy / h, x1, y1);
    if (cairo_matrix_invert(&toPattern) != CAIRO_STATUS_SUCCESS) {
        return nullptr;
    }
    for (double v : {toPattern.xx, toPattern.yx, toPattern.xy, toPattern.yy}) {
        if (!(std::fabs(v) <= MaxPatternScale)) {
            return nullptr;
        }
    }
    std::unique_ptr<cairo_pattern_t, TPatternDeleter> pattern(
        cairo_pattern_create_for_surface(CairoSurfaceOf(image)));
    if (cairo_pattern_status(pattern.get()) != CAIRO_STATUS_SUCCESS) {
        return nullptr;
    }
    cairo_pattern_set_matrix(pattern.get(), &toPattern);
    cairo_pattern_set_filter(pattern.get(), smooth ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
    // The parallelogram is filled exactly, so edge pixels must not fade into transparency.
    cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_PAD);
    if (cairo_pattern_status(pattern.get()) != CAIRO_STATUS_SUCCESS) {
        return nullptr;
    }
    return pattern;
}

// An axis-aligned picture covers whole device pixels: its edges move out to the pixel
// boundaries around it (at least one pixel apart), so a picture's border is as sharp as the page around
// it instead of a half-covered row, and pictures that abut leave no seam. Rotated and skewed
// placements stay as they are.
void GridFit(double& x1, double& y1, double& x2, double& y2, double& x3, double& y3)
{
    const double ux = x2 - x1;
    const double uy = y2 - y1;
    const double vx = x3 - x1;
    const double vy = y3 - y1;
    const bool upright = uy == 0.0 && vx == 0.0;
    const bool turned = ux == 0.0 && vy == 0.0;
    if (!upright && !turned)
        return;
    // Beyond this the coordinates are not pixel positions the surface can hold anyway.
    constexpr double Far = 1e7;
    for (double v : {x1, y1, x2, y2, x3, y3}) {
        if (!(std::fabs(v) < Far))
            return;
    }
    auto fit = [](double a, double b, double& fa, double& fb) {
        const bool forward = a <= b;
        // Outward to every pixel the picture touches; a hair over a boundary is rounding.
        constexpr double Hair = 1e-3;
        double lo = std::floor(std::min(a, b) + Hair);
        double hi = std::ceil(std::max(a, b) - Hair);
        if (hi - lo < 1.0) {
            // Thinner than a pixel: the pixel its centre falls in.
            lo = std::floor((a + b) / 2.0);
            hi = lo + 1.0;
        }
        fa = forward ? lo : hi;
        fb = forward ? hi : lo;
    };
    if (upright) {
        double a = 0, b = 0, c = 0, d = 0;
        fit(x1, x2, a, b);
        fit(y1, y3, c, d);
        x1 = a;
        x3 = a;
        x2 = b;
        y1 = c;
        y2 = c;
        y3 = d;
    } else {
        double a = 0, b = 0, c = 0, d = 0;
        fit(x1, x3, a, b);
        fit(y1, y2, c, d);
        x1 = a;
        x2 = a;
        x3 = b;
        y1 = c;
        y3 = c;
        y2 = d;
    }
}

} // namespace

void TPDFPicasso::DrawGraphic(const TPDFBitmap& graphic, double x1, double y1, double x2, double y2,
                              double x3, double y3)
{
    DrawPicture(graphic, x1, y1, x2, y2, x3, y3, true);
}

void TPDFPicasso::DrawMaskedGraphic(const TPDFBitmap& graphic, double x1, double y1, double x2,
                                    double y2, double x3, double y3, const TPDFBitmap& mask,
                                    double mx1, double my1, double mx2, double my2, double mx3,
                                    double my3)
{
    const std::array<double, 6> maskCorners{mx1, my1, mx2, my2, mx3, my3};
    DrawPicture(graphic, x1, y1, x2, y2, x3, y3, true, false, &mask, maskCorners.data());
}

void TPDFPicasso::FillMask(const TPDFBitmap& mask, double x1, double y1, double x2, double y2,
                           double x3, double y3)
{
    DrawPicture(mask, x1, y1, x2, y2, x3, y3, true, true);
}

void TPDFPicasso::DrawImageRect(const TPDFBitmap& image, double x, double y, double width,
                                double height)
{
    DrawPicture(image, x, y, x + width, y, x, y + height, false);
}

void TPDFPicasso::DrawPicture(const TPDFBitmap& image, double x1, double y1, double x2, double y2,
                              double x3, double y3, bool imageQuality, bool asMask,
                              const TPDFBitmap* mask, const double* maskCorners)
{
    // The hint holds for one picture only.
    const bool smoothEnlarged = FSmoothEnlarged;
    FSmoothEnlarged = true;
    std::array<double, 6> fittedMask{};
    if (mask != nullptr) {
        // A mask placed on the picture's own corners stays on them.
        const bool same = maskCorners[0] == x1 && maskCorners[1] == y1 && maskCorners[2] == x2 &&
                          maskCorners[3] == y2 && maskCorners[4] == x3 && maskCorners[5] == y3;
        GridFit(x1, y1, x2, y2, x3, y3);
        if (same) {
            fittedMask = {x1, y1, x2, y2, x3, y3};
            maskCorners = fittedMask.data();
        }
    } else {
        GridFit(x1, y1, x2, y2, x3, y3);
    }
    const double ux = x2 - x1;
    const double uy = y2 - y1;
    const double vx = x3 - x1;
    const double vy = y3 - y1;
    // Drawing onto a parallelogram uses nearest-neighbour sampling and hard edges unless
    // smooth images are asked for; a stretched rectangle keeps the surface's own quality.
    const bool hardEdges = imageQuality && !FSettings.SmoothImages;
    // An image pixel that covers at least a device pixel along both sides is enlarged: without
    // interpolation its edges stay crisp, as sample boundaries.
    const bool enlarged =
        std::hypot(ux, uy) >= image.Width() && std::hypot(vx, vy) >= image.Height();
    const bool smooth = FSettings.AntiAlias && !hardEdges && (smoothEnlarged || !enlarged);
    const auto pattern = PlacedPattern(image, x1, y1, x2, y2, x3, y3, smooth);
    if (!pattern) {
        return;
    }
    std::unique_ptr<cairo_pattern_t, TPatternDeleter> maskPattern;
    if (mask != nullptr) {
        // The mask is sampled as its picture is, so that enlarged sample edges stay together.
        const bool smoothMask = smooth;
        maskPattern = PlacedPattern(*mask, maskCorners[0], maskCorners[1], maskCorners[2],
                                    maskCorners[3], maskCorners[4], maskCorners[5], smoothMask);
        if (!maskPattern) {
            return;
        }
    }
    // Images take the fill alpha (ISO 32000-1 11.6.4.4); stencils carry it in their colour.
    const double alpha = asMask ? 1.0 : std::clamp(FFillAlpha, 0.0, 1.0);
    if (!(alpha > 0.0)) {
        return;
    }

    SyncClip();
    // Pictures are drawn between paths; a path being built is kept for its paint.
    TCairoPathPtr building;
    if (FHasPath && !FGuarded) {
        building.reset(cairo_copy_path(FCairo));
    }
    cairo_new_path(FCairo);
    const std::array<TPDFPoint, 4> corners{TPDFPoint{x1, y1}, TPDFPoint{x2, y2},
                                           TPDFPoint{x2 + vx, y2 + vy}, TPDFPoint{x3, y3}};
    const TGuardBox box = TGuardBox::Around(FTarget->Width(), FTarget->Height(), SafeMargin);
    bool inside = true;
    for (const TPDFPoint& p : corners) {
        inside = inside && box.Contains(p.x, p.y);
    }
    if (inside) {
        cairo_move_to(FCairo, corners[0].x, corners[0].y);
        for (std::size_t i = 1; i < corners.size(); ++i) {
            cairo_line_to(FCairo, corners[i].x, corners[i].y);
        }
        cairo_close_path(FCairo);
    } else {
        TPathGuardScratch& scratch = GuardScratch();
        scratch.Shape.Clear();
        scratch.Shape.AddMoveTo(corners[0].x, corners[0].y);
        for (std::size_t i = 1; i < corners.size(); ++i) {
            scratch.Shape.AddLineTo(corners[i].x, corners[i].y);
        }
        scratch.Shape.AddClosePath();
        AppendGuardedFill(FCairo, scratch.Shape, box, scratch);
    }
    const bool pushed = BeginTransparentPaint();
    // An A8 picture other than a mask holds grey levels: white through them over black.
    const bool grayLevels = !asMask && image.Format() == TPDFPixelFormat::A8;
    const auto paintGray = [&] {
        cairo_set_source_rgb(FCairo, 0.0, 0.0, 0.0);
        cairo_paint(FCairo);
        cairo_set_source_rgb(FCairo, 1.0, 1.0, 1.0);
        cairo_mask(FCairo, pattern.get());
    };
    // The picture as the source. Grey levels become an opaque group over the clip's extent
    // (the clip is lifted inside it), so that partly covered edge pixels are covered once, when
    // the group is painted through the clip.
    const auto setPictureSource = [&] {
        if (!grayLevels) {
            cairo_set_source(FCairo, pattern.get());
            return;
        }
        cairo_push_group(FCairo);
        cairo_reset_clip(FCairo);
        paintGray();
        cairo_pop_group_to_source(FCairo);
    };
    // Corners on pixel boundaries of an upright picture: every pixel is covered or not.
    const bool wholePixels = ((uy == 0.0 && vx == 0.0) || (ux == 0.0 && vy == 0.0)) &&
                             x1 == std::floor(x1) && y1 == std::floor(y1) &&
                             x2 == std::floor(x2) && y2 == std::floor(y2) &&
                             x3 == std::floor(x3) && y3 == std::floor(y3);
    if (asMask) {
        // The fill colour through the mask's alpha, inside the parallelogram only.
        cairo_save(FCairo);
        ApplyFill();
        if (FFillPaint) {
            cairo_set_source(FCairo, FFillPaint->Pattern);
        }
        cairo_set_fill_rule(FCairo, CAIRO_FILL_RULE_WINDING);
        if (hardEdges) {
            cairo_set_antialias(FCairo, CAIRO_ANTIALIAS_NONE);
        }
        cairo_clip(FCairo);
        cairo_mask(FCairo, pattern.get());
        cairo_restore(FCairo);
    } else if (maskPattern || alpha < 1.0) {
        // Through the mask or at the fill alpha, inside the picture's parallelogram only.
        cairo_save(FCairo);
        cairo_set_fill_rule(FCairo, CAIRO_FILL_RULE_WINDING);
        if (hardEdges) {
            cairo_set_antialias(FCairo, CAIRO_ANTIALIAS_NONE);
        }
        cairo_clip(FCairo);
        setPictureSource();
        if (maskPattern && alpha < 1.0) {
            cairo_push_group(FCairo);
            cairo_mask(FCairo, maskPattern.get());
            cairo_pop_group_to_source(FCairo);
            cairo_paint_with_alpha(FCairo, alpha);
        } else if (maskPattern) {
            cairo_mask(FCairo, maskPattern.get());
        } else {
            cairo_paint_with_alpha(FCairo, alpha);
        }
        cairo_restore(FCairo);
    } else if (grayLevels) {
        cairo_save(FCairo);
        cairo_set_fill_rule(FCairo, CAIRO_FILL_RULE_WINDING);
        if (hardEdges) {
            cairo_set_antialias(FCairo, CAIRO_ANTIALIAS_NONE);
        }
        cairo_clip(FCairo);
        if (wholePixels) {
            paintGray();
        } else {
            setPictureSource();
            cairo_paint(FCairo);
        }
        cairo_restore(FCairo);
    } else {
        cairo_set_fill_rule(FCairo, CAIRO_FILL_RULE_WINDING);
        cairo_set_source(FCairo, pattern.get());
        if (hardEdges) {
            cairo_set_antialias(FCairo, CAIRO_ANTIALIAS_NONE);
        }
        cairo_fill(FCairo);
        if (hardEdges) {
            cairo_set_antialias(FCairo, FSettings.AntiAlias ? CAIRO_ANTIALIAS_DEFAULT
                                                            : CAIRO_ANTIALIAS_NONE);
        }
    }
    EndTransparentPaint(pushed);
    // Drop the pattern's reference to the picture, which may be freed right after this call.
    cairo_set_source_rgb(FCairo, 0.0, 0.0, 0.0);
    if (building && building->status == CAIRO_STATUS_SUCCESS) {
        cairo_append_path(FCairo, building.get());
    }
    CheckCairo();
}

} // namespace vintrel
