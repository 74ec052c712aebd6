// EPS output's page shadow: a raster of everything drawn, from which transparency that
// PostScript cannot hold is written as the composited pixels of its area.
#include "eps/EPSExport.h"

#include "eps/EPSCapture.h"

#include "vintrel/render/GenericShape.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vintrel {

// The shadow is a raster of the page box at up to RasterScale pixels per point, drawn with the
// default settings: unlike a metafile's, it is not a picture of the page at the output's
// resolution, only the source of the pixels that transparency changed.
void TPDFEPSExport::MakeShadow()
{
    // Any earlier shadow goes first, so each early return below leaves the page with no shadow.
    DropShadow();
    const double width = FBoxX1 - FBoxX0;
    const double height = FBoxY1 - FBoxY0;
    if (!(width > 0) || !(height > 0) || !std::isfinite(width * height))
        return;
    double scale = RasterScale;
    const double area = width * height * scale * scale;
    // Too many pixels shrink the scale by the square root of the excess. For example, an area four
    // times MaxShadowPixels halves the scale.
    if (area > static_cast<double>(MaxShadowPixels))
        scale *= std::sqrt(static_cast<double>(MaxShadowPixels) / area);
    // Below a pixel per point the shadow's pictures would be coarser than the dithered
    // rasters they replace: such a page keeps those.
    if (scale < 1.0)
        return;
    const int w = static_cast<int>(std::ceil(width * scale));
    const int h = static_cast<int>(std::ceil(height * scale));
    SetShadow(TVectorShadow::Make(w, h, scale, TGDIPlusSettings()));
    // The shadow's origin is the box's top-left corner, because pixel rows run downward while page
    // y runs upward.
    FShadowX0 = FBoxX0;
    FShadowY1 = FBoxY1;
}

void TPDFEPSExport::DropShadow() noexcept
{
    SetShadow(nullptr);
    FShadowFillPaint.reset();
    FShadowStrokePaint.reset();
    FShadowMaskSource = nullptr;
}

TPDFPoint TPDFEPSExport::ShadowPoint(double x, double y) const noexcept
{
    const double scale = Shadow()->Scale();
    // With a scale of 2, X0 = 0 and Y1 = 792, the page point (10, 782) maps to pixel (20, 20).
    return {(x - FShadowX0) * scale, (FShadowY1 - y) * scale};
}

void TPDFEPSExport::ShadowRect(double x0, double y0, double x1, double y1, int rect[4]) const
{
    // The corners are ordered first, so inverted input gives the same rectangle.
    const TPDFPoint a = ShadowPoint(std::min(x0, x1), std::max(y0, y1));
    const TPDFPoint b = ShadowPoint(std::max(x0, x1), std::min(y0, y1));
    const auto clampTo = [](double v, int limit) {
        return std::isfinite(v) ? static_cast<int>(std::clamp(v, 0.0, static_cast<double>(limit)))
                                : 0;
    };
    const int w = Shadow()->Width(), h = Shadow()->Height();
    // floor and ceil widen the rectangle to every pixel the area touches. Each edge is clamped to
    // [0, size], non-finite values become 0, and the far edges never fall below the near ones, so
    // an empty area yields an empty rectangle rather than an inverted one.
    rect[0] = clampTo(std::floor(a.x), w);
    rect[1] = clampTo(std::floor(a.y), h);
    rect[2] = std::max(rect[0], clampTo(std::ceil(b.x), w));
    rect[3] = std::max(rect[1], clampTo(std::ceil(b.y), h));
}

std::unique_ptr<TPDFEPSExport::TCapture> TPDFEPSExport::ShadowBefore(double x0, double y0,
                                                                     double x1, double y1) const
{
    const TLevel& level = Top();
    int rect[4];
    // Only the part inside the level's clip box is copied, since nothing outside it can change.
    ShadowRect(std::max(x0, level.ClipX0), std::max(y0, level.ClipY0),
               std::min(x1, level.ClipX1), std::min(y1, level.ClipY1), rect);
    return std::make_unique<TCapture>(Shadow()->Copy(rect), rect[0], rect[1], rect[2], rect[3]);
}

std::unique_ptr<TPDFEPSExport::TCapture>
TPDFEPSExport::TranslucentBefore(bool whiteKeepsVector, double x1, double y1, double x2,
                                 double y2, double x3, double y3) const
{
    if (!Shadow() || FCapture || !(State().FillAlpha > 0 && State().FillAlpha < 1))
        return nullptr;
    // The fourth corner of the parallelogram lies opposite (x1, y1). For example, (0,0), (10,0)
    // and (0,5) give (10,5).
    const double x4 = x2 + x3 - x1, y4 = y2 + y3 - y1;
    for (double v : {x1, y1, x2, y2, x3, y3, x4, y4})
        if (!std::isfinite(v))
            return nullptr;
    const double x0 = std::min({x1, x2, x3, x4}), y0 = std::min({y1, y2, y3, y4});
    const double xe = std::max({x1, x2, x3, x4}), ye = std::max({y1, y2, y3, y4});
    // When whiteKeepsVector is set and the backdrop is white, null is returned, so the caller
    // stays with vector output.
    if (whiteKeepsVector && ShadowBackdropWhite(x0, y0, xe, ye))
        return nullptr;
    return ShadowBefore(x0, y0, xe, ye);
}

bool TPDFEPSExport::ShadowBackdropWhite(double x0, double y0, double x1, double y1) const
{
    const TLevel& level = Top();
    int rect[4];
    ShadowRect(std::max(x0, level.ClipX0), std::max(y0, level.ClipY0),
               std::min(x1, level.ClipX1), std::min(y1, level.ClipY1), rect);
    return Shadow()->AllWhite(rect);
}

void TPDFEPSExport::WriteShadowPicture(const int rect[4], const TPDFBitmap* mask)
{
    const int width = rect[2] - rect[0], height = rect[3] - rect[1];
    TPDFBitmap picture(width, height, TPDFPixelFormat::RGB24);
    const std::uint8_t* in = Shadow()->Bitmap().Data();
    const std::ptrdiff_t inStride = Shadow()->Bitmap().Stride();
    std::uint8_t* out = picture.MutableData();
    for (int y = 0; y < height; ++y)
        std::memcpy(out + y * picture.Stride(),
                    in + (rect[1] + y) * inStride + std::ptrdiff_t{rect[0]} * 4,
                    static_cast<std::size_t>(width) * 4);
    const double scale = Shadow()->Scale();
    // The pixel rectangle is converted back to page units, top-left origin, to place the image.
    const double left = FShadowX0 + rect[0] / scale, right = FShadowX0 + rect[2] / scale;
    const double top = FShadowY1 - rect[1] / scale, bottom = FShadowY1 - rect[3] / scale;
    WriteSave();
    // The image is placed by its top-left, top-right and bottom-left corners. When placement
    // fails, only the q/Q pair is written.
    if (WritePlacement(left, top, right, top, left, bottom))
        WriteImage(picture, mask, ImageLabel(picture, mask), true);
    WriteRestore();
}

void TPDFEPSExport::WriteShadowArea(double x0, double y0, double x1, double y1)
{
    const TLevel& level = Top();
    int rect[4];
    ShadowRect(std::max(x0, level.ClipX0), std::max(y0, level.ClipY0),
               std::min(x1, level.ClipX1), std::min(y1, level.ClipY1), rect);
    // An area that is clipped away entirely writes nothing.
    if (rect[2] > rect[0] && rect[3] > rect[1])
        WriteShadowPicture(rect, nullptr);
}

void TPDFEPSExport::WriteShadowChanges(const TCapture& capture)
{
    // Only the pixels the content changed go into the file; elsewhere the PostScript below
    // already shows what the shadow holds.
    const std::uint8_t* data = Shadow()->Bitmap().Data();
    const std::ptrdiff_t stride = Shadow()->Bitmap().Stride();
    const int width = capture.PX1 - capture.PX0;
    // The changed box starts inverted, so finding no changed pixel leaves it empty and nothing is
    // written.
    int x0 = capture.PX1, y0 = capture.PY1, x1 = capture.PX0, y1 = capture.PY0;
    for (int y = capture.PY0; y < capture.PY1; ++y) {
        const std::uint32_t* before =
            capture.Before.data() + static_cast<std::ptrdiff_t>(y - capture.PY0) * width;
        for (int x = capture.PX0; x < capture.PX1; ++x) {
            if (ShadowPixel(data, stride, x, y) == before[x - capture.PX0])
                continue;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x + 1);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y + 1);
        }
    }
    if (x1 <= x0 || y1 <= y0)
        return;
    TPDFBitmap mask(x1 - x0, y1 - y0, TPDFPixelFormat::A8);
    std::uint8_t* bits = mask.MutableData();
    bool whole = true;
    for (int y = y0; y < y1; ++y) {
        const std::uint32_t* before =
            capture.Before.data() + static_cast<std::ptrdiff_t>(y - capture.PY0) * width;
        std::uint8_t* row = bits + (y - y0) * mask.Stride();
        for (int x = x0; x < x1; ++x) {
            const bool changed = ShadowPixel(data, stride, x, y) != before[x - capture.PX0];
            // The mask lets only changed pixels through. The unchanged ones keep the PostScript
            // already below them.
            row[x - x0] = changed ? 255 : 0;
            whole = whole && changed;
        }
    }
    const int rect[4] = {x0, y0, x1, y1};
    // A rectangle changed throughout needs no mask.
    WriteShadowPicture(rect, whole ? nullptr : &mask);
}

void TPDFEPSExport::ShadowPaint(int kind, const TPDFPaint* everywhere, double alpha)
{
    TPDFPicasso& surface = Shadow()->Surface();
    const double scale = Shadow()->Scale();
    // This matrix is the inverse of ShadowPoint. Pixel (20, 20) at scale 2, X0 = 0 and Y1 = 792
    // maps back to page (10, 782).
    const TPDFMatrix pixelsToPage = SetMatrix(1 / scale, 0, 0, -1 / scale, FShadowX0, FShadowY1);
    // Kind 3 paints everywhere with the given paint. The limits of that paint are first mapped
    // into pixels.
    if (kind == 3) {
        const auto paint = PaintWithMappedLimits(
            *everywhere, [this](TPDFPoint p) { return ShadowPoint(p.x, p.y); });
        TPlacedPaint placed(paint.get(), pixelsToPage);
        surface.PaintEverywhere(*paint, alpha);
        return;
    }
    // Only the paints that this kind uses are placed. The others are passed as null.
    TPlacedPaint fill(kind != 0 ? FShadowFillPaint.get() : nullptr, pixelsToPage);
    TPlacedPaint stroke(kind != 1 ? FShadowStrokePaint.get() : nullptr, pixelsToPage);
    if (kind == 0)
        surface.StrokePath();
    else if (kind == 1)
        surface.FillPath();
    else
        surface.FillStrokePath();
}

void TPDFEPSExport::ShadowFillMask(const TPDFBitmap& mask, double x1, double y1, double x2,
                                   double y2, double x3, double y3)
{
    const double scale = Shadow()->Scale();
    const TPDFMatrix pixelsToPage = SetMatrix(1 / scale, 0, 0, -1 / scale, FShadowX0, FShadowY1);
    TPlacedPaint fill(FShadowFillPaint.get(), pixelsToPage);
    // The mask's three corners are mapped into pixels. FillMask uses FShadowFillPaint placed
    // through pixelsToPage.
    const TPDFPoint p1 = ShadowPoint(x1, y1), p2 = ShadowPoint(x2, y2), p3 = ShadowPoint(x3, y3);
    Shadow()->Surface().FillMask(mask, p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
}

void TPDFEPSExport::ShadowGlyph(const TPDFGenericShape& outline, const TPDFMatrix& matrix)
{
    TPDFPicasso& surface = Shadow()->Surface();
    const double scale = Shadow()->Scale();
    // This is the page-to-pixel mapping of ShadowPoint written as a matrix.
    const TPDFMatrix toPixels =
        SetMatrix(scale, 0, 0, -scale, -FShadowX0 * scale, FShadowY1 * scale);
    // Glyphs fill by the nonzero rule, whatever the path's rule is.
    surface.SetFillRule(FillRuleNonZero);
    surface.NewPath();
    ReplayShape(surface, outline, MatrixMultiply(matrix, toPixels));
    surface.FillPath();
    // The path's own fill rule is restored for the shadow's next fill.
    surface.SetFillRule(State().FillRule);
}

} // namespace vintrel
