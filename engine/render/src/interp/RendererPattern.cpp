// Pattern colours and the `sh` operator (ISO 32000-1 8.7): shading patterns, tiling patterns
// rendered once into a tile that the surface repeats, and shadings painted over the clip.
#include "vintrel/render/Renderer.h"
#include "raster/CairoAccess.h"

#include "raster/Paint.h"
#include "interp/RendererRun.h"

#include "vintrel/reader/PDFObject.h"
#include "vintrel/render/PDFBitmap.h"
#include "vintrel/render/Picasso.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vintrel {

namespace {

// A tile holds at most this many pixels (16 MiB); a cell that would need more at device
// resolution is drawn coarser and enlarged by the surface.
constexpr double MaxTilePixels = 1 << 22;
// Copies of the cell drawn into the tile along each axis when its bounding box reaches into
// neighbouring cells; real patterns overlap one neighbour at most.
constexpr int MaxCellCopies = 4;
// Pattern paints kept for reuse in one render, and the tile pixels they may hold together.
constexpr std::size_t MaxCachedPaints = 64;
constexpr double MaxCachedTilePixels = 1 << 24;

bool ReadMatrix(TPDFDictionary& dict, TPDFMatrix& matrix)
{
    TPDFArray* array = dict.GetArray("Matrix");
    if (array == nullptr || array->Count() != 6 || !array->AllNumeric())
        return false;
    double m[6];
    for (int i = 0; i < 6; ++i) {
        m[i] = array->NumberAt(i);
        if (!std::isfinite(m[i]))
            return false;
    }
    matrix = SetMatrix(m[0], m[1], m[2], m[3], m[4], m[5]);
    return true;
}

} // namespace

struct TPDFRenderer::TPatternCache
{
    struct TEntry
    {
        const TPDFObject* Pattern;
        TPDFMatrix Base;
        TColor Color;
        double TilePixels;
        std::shared_ptr<const TPDFPaint> Paint;
    };
    std::vector<TEntry> Entries;
    double TilePixels = 0;
    TShadingStopCache Stops;

    const TEntry* Find(const TPDFPatternColor& color) const
    {
        for (const TEntry& entry : Entries)
            if (entry.Pattern == color.Pattern && entry.Base == color.Base &&
                entry.Color == color.Color)
                return &entry;
        return nullptr;
    }
    void Add(const TPDFPatternColor& color, std::shared_ptr<const TPDFPaint> paint, double pixels)
    {
        while (!Entries.empty() &&
               (Entries.size() >= MaxCachedPaints || TilePixels + pixels > MaxCachedTilePixels)) {
            TilePixels -= Entries.front().TilePixels;
            Entries.erase(Entries.begin());
        }
        if (pixels > MaxCachedTilePixels)
            return;
        Entries.push_back({color.Pattern, color.Base, color.Color, pixels, std::move(paint)});
        TilePixels += pixels;
    }
};

void TPDFRenderer::SetPatternColor(TRun& run, bool stroke, TPDFColorSpace& space)
{
    const std::string_view name = run.PopText();
    TPDFColorSpace* underlying = static_cast<TPDFPatternColorSpace&>(space).Underlying();
    std::array<double, MaxColorComponents> components{};
    const int count =
        underlying != nullptr ? std::min(underlying->ComponentCount(), MaxColorComponents) : 0;
    for (int i = count - 1; i >= 0; --i)
        components[static_cast<std::size_t>(i)] = run.PopNumber();
    if (run.ColorLocked)
        return;
    TPDFPatternColor color;
    TPDFObject* unresolved = nullptr;
    if (!name.empty() && name.front() == '/')
        color.Pattern = LookupResource(FResources, "Pattern", name, &unresolved);
    color.Reference = unresolved != nullptr ? unresolved->AsIndRef() : nullptr;
    color.Base = FPatternBase;
    if (underlying != nullptr)
        color.Color = underlying->ToColor(
            std::span<const double>(components.data(), static_cast<std::size_t>(count)));
    // Until a paint is made from it, a pattern colour paints nothing.
    if (stroke) {
        FState.StrokePattern = std::move(color);
        FState.StrokeColor = 0;
        FState.StrokeSkip = true;
    } else {
        FState.FillPattern = std::move(color);
        FState.FillColor = 0;
        FState.FillSkip = true;
    }
}

void TPDFRenderer::ResolvePatternPaint(bool stroke)
{
    TPDFPatternColor& color = stroke ? FState.StrokePattern : FState.FillPattern;
    if (color.Tried || !FVisible || FCanvas == nullptr || !FCanvas->SupportsPaints())
        return;
    color.Tried = true;
    // Making the paint may run the pattern's content, which replaces the state for a while.
    const TPDFPatternColor request = color;
    std::shared_ptr<const TPDFPaint> paint = MakePatternPaint(request);
    TPDFPatternColor& settled = stroke ? FState.StrokePattern : FState.FillPattern;
    settled.Tried = true;
    settled.Paint = paint;
    (stroke ? FState.StrokeSkip : FState.FillSkip) = paint == nullptr;
}

std::shared_ptr<const TPDFPaint> TPDFRenderer::MakePatternPaint(const TPDFPatternColor& color)
{
    if (color.Pattern == nullptr)
        return nullptr;
    if (!FPatternCache)
        FPatternCache = std::make_shared<TPatternCache>();
    if (const TPatternCache::TEntry* cached = FPatternCache->Find(color))
        return cached->Paint;
    TPDFStream* stream = color.Pattern->AsStream();
    TPDFDictionary* dict = stream != nullptr ? stream->Dictionary : color.Pattern->AsDictionary();
    if (dict == nullptr)
        return nullptr;
    TPDFMatrix matrix;
    ReadMatrix(*dict, matrix);
    const TPDFMatrix toDevice = MatrixMultiply(matrix, color.Base);
    std::shared_ptr<const TPDFPaint> paint;
    double pixels = 0;
    switch (dict->GetInteger("PatternType", 0)) {
    case 1:
        if (stream != nullptr) {
            paint = MakeTilingPaint(*stream, color, toDevice);
            if (paint != nullptr) {
                cairo_surface_t* surface = nullptr;
                if (cairo_pattern_get_surface(paint->Pattern, &surface) == CAIRO_STATUS_SUCCESS)
                    pixels = static_cast<double>(cairo_image_surface_get_width(surface)) *
                             cairo_image_surface_get_height(surface);
            }
        }
        break;
    case 2:
        paint = MakeShadingPaint(dict->GetValue("Shading", true), toDevice, FColorSpaces, true,
                                 FDeviceWidth, FDeviceHeight, &FPatternCache->Stops);
        break;
    default:
        break;
    }
    FPatternCache->Add(color, paint, pixels);
    return paint;
}

std::shared_ptr<const TPDFPaint> TPDFRenderer::MakeTilingPaint(TPDFStream& pattern,
                                                               const TPDFPatternColor& color,
                                                               const TPDFMatrix& toDevice)
{
    TPDFDictionary& dict = *pattern.Dictionary;
    // The cell is drawn by running the pattern's content; one that is already being drawn
    // further up (a pattern painted with itself) fails the page rather than recursing.
    if (color.Reference != nullptr && FActiveStreams.count(color.Reference->RefObjectNumber) != 0)
        throw std::runtime_error("a pattern is painted with itself");
    if (FNesting >= MaxContentNesting)
        throw std::runtime_error("patterns nested too deeply");
    TPDFArray* bbox = dict.GetArray("BBox");
    if (bbox == nullptr || bbox->Count() != 4 || !bbox->AllNumeric())
        return nullptr;
    const double bx0 = std::min(bbox->NumberAt(0), bbox->NumberAt(2));
    const double bx1 = std::max(bbox->NumberAt(0), bbox->NumberAt(2));
    const double by0 = std::min(bbox->NumberAt(1), bbox->NumberAt(3));
    const double by1 = std::max(bbox->NumberAt(1), bbox->NumberAt(3));
    const double xStep = dict.GetNumber("XStep", 0);
    const double yStep = dict.GetNumber("YStep", 0);
    if (!std::isfinite(bx0 + bx1 + by0 + by1) || !(bx1 > bx0 && by1 > by0) ||
        !std::isfinite(xStep) || !std::isfinite(yStep) || xStep == 0 || yStep == 0)
        return nullptr;
    const double ax = std::fabs(xStep);
    const double ay = std::fabs(yStep);

    // The tile holds one period of the lattice at device resolution.
    double width = std::round(ax * std::hypot(toDevice.a, toDevice.b));
    double height = std::round(ay * std::hypot(toDevice.c, toDevice.d));
    if (!std::isfinite(width) || !std::isfinite(height))
        return nullptr;
    width = std::max(width, 1.0);
    height = std::max(height, 1.0);

    // A cell larger than the surface shows a few cells at most: they are drawn in device space
    // onto a picture of the surface's size, instead of a coarse tile.
    const bool direct = FDeviceWidth > 0 && FDeviceHeight > 0 &&
                        width * height > static_cast<double>(FDeviceWidth) * FDeviceHeight;
    TPDFMatrix toTarget;
    int firstX = 0, lastX = 0, firstY = 0, lastY = 0;
    if (direct) {
        width = FDeviceWidth;
        height = FDeviceHeight;
        toTarget = toDevice;
        // The cells that meet the surface: its corners in pattern space, widened by the box.
        const std::optional<TPDFMatrix> toPattern = InvertMatrix(toDevice);
        if (!toPattern)
            return nullptr;
        double minX = HUGE_VAL, maxX = -HUGE_VAL, minY = HUGE_VAL, maxY = -HUGE_VAL;
        for (const TPDFPoint corner : {TPDFPoint{0, 0}, TPDFPoint{width, 0},
                                       TPDFPoint{0, height}, TPDFPoint{width, height}}) {
            const TPDFPoint p = TransformPoint(*toPattern, corner.x, corner.y);
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
        auto range = [](double lo, double hi, double step, double b0, double b1, int& first,
                        int& last) {
            const double f = std::floor((lo - b1) / step);
            const double l = std::ceil((hi - b0) / step);
            // Cells this large are few on a surface; the clamp only guards the conversion.
            first = static_cast<int>(std::clamp(f, -1e6, 1e6));
            last = static_cast<int>(std::clamp(l, -1e6, 1e6));
            if (last - first + 1 > MaxCellCopies)
                last = first + MaxCellCopies - 1;
        };
        range(minX, maxX, ax, bx0, bx1, firstX, lastX);
        range(minY, maxY, ay, by0, by1, firstY, lastY);
    } else {
        if (width * height > MaxTilePixels) {
            const double scale = std::sqrt(MaxTilePixels / (width * height));
            width = std::max(1.0, std::floor(width * scale));
            height = std::max(1.0, std::floor(height * scale));
        }
        width = std::min(width, static_cast<double>(TPDFBitmap::MaxSide));
        height = std::min(height, static_cast<double>(TPDFBitmap::MaxSide));
        // Pattern space to tile pixels: the cell [0, step] fills the tile.
        toTarget = SetMatrix(width / xStep, 0, 0, height / yStep, 0, 0);
        // Cells whose bounding box reaches into the tile's cell, in steps of the cell size.
        auto copies = [](double cell, double step, double lo, double hi, int& first,
                         int& last) {
            first = static_cast<int>(std::floor((cell - hi) / step)) + 1;
            last = static_cast<int>(std::ceil((cell + step - lo) / step)) - 1;
            if (last - first + 1 > MaxCellCopies) {
                const int middle = (first + last) / 2;
                first = middle - MaxCellCopies / 2;
                last = first + MaxCellCopies - 1;
            }
        };
        copies(std::min(0.0, xStep), ax, bx0, bx1, firstX, lastX);
        copies(std::min(0.0, yStep), ay, by0, by1, firstY, lastY);
    }
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);

    auto tile = std::make_shared<TPDFBitmap>(w, h, TPDFPixelFormat::ARGB32);
    {
        TPDFPicasso canvas(*tile, GDIPlusSettings);
        const bool uncoloured = dict.GetInteger("PaintType", 1) == 2;
        TPDFGraphicsState fresh;
        fresh.FillColorSpace = &FColorSpaces.DeviceGray();
        fresh.StrokeColorSpace = &FColorSpaces.DeviceGray();
        if (uncoloured) {
            // An uncoloured cell is a shape painted in the colour given with the pattern
            // (ISO 32000-1 8.7.3.3); its own colour operators are ignored.
            fresh.FillColor = color.Color;
            fresh.StrokeColor = color.Color;
        }
        const TPDFGraphicsState savedState = FState;
        const TPDFMatrix savedCTM = FCTM;
        const int savedWidth = FDeviceWidth;
        const int savedHeight = FDeviceHeight;
        FDeviceWidth = w;
        FDeviceHeight = h;
        auto restore = [&]() {
            FInheritState = false;
            FLockNextRunColors = false;
            FState = savedState;
            FCTM = savedCTM;
            FDeviceWidth = savedWidth;
            FDeviceHeight = savedHeight;
        };
        try {
            for (int j = firstY; j <= lastY; ++j) {
                for (int i = firstX; i <= lastX; ++i) {
                    FCTM = MatrixMultiply(SetMatrix(1, 0, 0, 1, i * ax, j * ay), toTarget);
                    canvas.RestoreClip({});
                    ClipToRectangle(canvas, bx0, by0, bx1, by1, FillRuleNonZero);
                    FInheritState = true;
                    FInheritedState = fresh;
                    FLockNextRunColors = uncoloured;
                    RenderContent(canvas, &pattern, nullptr, color.Reference);
                }
            }
        } catch (...) {
            restore();
            throw;
        }
        restore();
        if (TextShower != nullptr)
            TextShower->SelectStateFont(*this);
    }
    cairo_pattern_t* picture = cairo_pattern_create_for_surface(CairoSurfaceOf(*tile));
    auto paint = std::make_shared<TPDFPaint>(picture, tile);
    if (direct) {
        // Device pixels one to one: the picture is the paint where it has cells.
        cairo_pattern_set_extend(picture, CAIRO_EXTEND_NONE);
        cairo_pattern_set_filter(picture, CAIRO_FILTER_NEAREST);
        return paint;
    }
    cairo_pattern_set_extend(picture, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(picture, CAIRO_FILTER_BILINEAR);
    const std::optional<TPDFMatrix> fromTile = InvertMatrix(toTarget);
    if (!fromTile || !PlacePattern(picture, MatrixMultiply(*fromTile, toDevice)))
        return nullptr;
    return paint;
}

void TPDFRenderer::PaintShading(TRun& run)
{
    const std::string_view name = run.PopText();
    if (!FVisible || !run.Canvas->SupportsPaints())
        return;
    TPDFObject* shading = LookupResource(FResources, "Shading", name);
    if (!FPatternCache)
        FPatternCache = std::make_shared<TPatternCache>();
    std::shared_ptr<TPDFPaint> paint = MakeShadingPaint(
        shading, FCTM, FColorSpaces, false, FDeviceWidth, FDeviceHeight, &FPatternCache->Stops);
    if (paint != nullptr)
        run.Canvas->PaintEverywhere(*paint, FState.FillAlpha);
}

} // namespace vintrel
