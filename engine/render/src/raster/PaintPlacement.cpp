/*
 * Positions paints, which are Cairo patterns with device-space limit polygons, over a picture
 * bitmap and draws them onto it. TPlacedPaint temporarily chains a pixels-to-page matrix in front
 * of a pattern's own matrix and restores the old matrix on destruction. Callers must therefore
 * keep it alive only while the pattern is drawn with that placement. PaintOnPicture clips to the
 * paint's limits and paints its optional background and then the pattern at the given opacity.
 */
#include "vintrel/render/PaintPlacement.h"
#include "raster/CairoAccess.h"

#include "raster/Paint.h"

#include "vintrel/render/PDFBitmap.h"

#include <cairo.h>

namespace vintrel {

namespace {

cairo_matrix_t CairoMatrix(const TPDFMatrix& m) noexcept
{
    cairo_matrix_t result;
    cairo_matrix_init(&result, m.a, m.b, m.c, m.d, m.e, m.f);
    return result;
}

} // namespace

const std::vector<std::vector<TPDFPoint>>& PaintLimits(const TPDFPaint& paint) noexcept
{
    return paint.Limits;
}

// The copy shares the same Cairo pattern through an added reference, so matrix changes made
// through either paint are seen by both. Only the limit polygons are transformed, point by point
// through map.
std::shared_ptr<const TPDFPaint> PaintWithMappedLimits(const TPDFPaint& paint,
                                                      const std::function<TPDFPoint(TPDFPoint)>& map)
{
    auto copy = std::make_shared<TPDFPaint>(cairo_pattern_reference(paint.Pattern));
    copy->HasBackground = paint.HasBackground;
    copy->Background = paint.Background;
    for (const auto& polygon : paint.Limits) {
        std::vector<TPDFPoint> mapped;
        mapped.reserve(polygon.size());
        for (const TPDFPoint& p : polygon)
            mapped.push_back(map(p));
        copy->Limits.push_back(std::move(mapped));
    }
    return copy;
}

// A null paint or a paint without a pattern makes this object do nothing, now and on destruction.
TPlacedPaint::TPlacedPaint(const TPDFPaint* paint, const TPDFMatrix& pixelsToPage)
    : FPattern(paint != nullptr ? paint->Pattern : nullptr)
{
    if (FPattern == nullptr)
        return;
    auto* pattern = static_cast<cairo_pattern_t*>(FPattern);
    cairo_matrix_t saved;
    cairo_pattern_get_matrix(pattern, &saved);
    FSaved[0] = saved.xx;
    FSaved[1] = saved.yx;
    FSaved[2] = saved.xy;
    FSaved[3] = saved.yy;
    FSaved[4] = saved.x0;
    FSaved[5] = saved.y0;
    const cairo_matrix_t toPage = CairoMatrix(pixelsToPage);
    cairo_matrix_t placed;
    // Cairo applies the first matrix first: a picture pixel goes to page space, then through the
    // saved matrix into the pattern's own space.
    cairo_matrix_multiply(&placed, &toPage, &saved);
    cairo_pattern_set_matrix(pattern, &placed);
}

// Writes back the six saved coefficients, undoing the constructor's change to the shared pattern.
TPlacedPaint::~TPlacedPaint()
{
    if (FPattern == nullptr)
        return;
    cairo_matrix_t saved;
    cairo_matrix_init(&saved, FSaved[0], FSaved[1], FSaved[2], FSaved[3], FSaved[4], FSaved[5]);
    cairo_pattern_set_matrix(static_cast<cairo_pattern_t*>(FPattern), &saved);
}

void PaintOnPicture(TPDFBitmap& picture, const TPDFPaint& paint, double opacity,
                    const TPDFMatrix& pageToPixels)
{
    // The page-to-pixels matrix becomes the context's transform, so limits and the pattern are
    // given in page coordinates.
    cairo_t* cr = cairo_create(CairoSurfaceOf(picture));
    const cairo_matrix_t toPixels = CairoMatrix(pageToPixels);
    cairo_set_matrix(cr, &toPixels);
    // Each polygon is intersected with the clip so far, so the paint lands only where all limits
    // overlap.
    for (const auto& polygon : paint.Limits) {
        cairo_new_path(cr);
        cairo_move_to(cr, polygon[0].x, polygon[0].y);
        for (std::size_t i = 1; i < polygon.size(); ++i)
            cairo_line_to(cr, polygon[i].x, polygon[i].y);
        cairo_close_path(cr);
        cairo_clip(cr);
    }
    // The background is painted under the pattern, inside the same clip and at the same opacity.
    if (paint.HasBackground) {
        cairo_set_source_rgba(cr, ColorRed(paint.Background) / 255.0,
                              ColorGreen(paint.Background) / 255.0,
                              ColorBlue(paint.Background) / 255.0, opacity);
        cairo_paint(cr);
    }
    cairo_set_source(cr, paint.Pattern);
    cairo_paint_with_alpha(cr, opacity);
    cairo_destroy(cr);
    // Flushing makes the new pixels visible to direct reads of the bitmap.
    cairo_surface_flush(CairoSurfaceOf(picture));
}

} // namespace vintrel
