#include <vintrel/render/GenericShape.h>
#include <vintrel/render/GlyphMasks.h>
#include <vintrel/render/PDFBitmap.h>
#include <vintrel/render/Picasso.h>

#include <cairo.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_map>

namespace vintrel {

namespace {

// Glyphs whose mask would be larger than this on either side are filled as outlines: big
// headings are few, and their masks would crowd out the body text's.
constexpr int MaxMaskSide = 160;

struct TKey
{
    const TPDFGenericShape* Outline;
    double A, B, C, D;
    std::uint8_t SubX, SubY;
    bool AntiAlias;

    friend bool operator==(const TKey&, const TKey&) = default;
};

struct TKeyHash
{
    std::size_t operator()(const TKey& k) const noexcept
    {
        std::uint64_t h = reinterpret_cast<std::uintptr_t>(k.Outline) * 0x9E3779B97F4A7C15ull;
        for (double v : {k.A, k.B, k.C, k.D}) {
            h ^= std::bit_cast<std::uint64_t>(v) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        }
        h ^= (static_cast<std::uint64_t>(k.SubX) << 8 | k.SubY) << 1 | (k.AntiAlias ? 1u : 0u);
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

} // namespace

struct TPDFGlyphMaskCache::TImpl
{
    std::size_t Budget;
    std::size_t Bytes = 0;
    std::unordered_map<TKey, TMask, TKeyHash> Masks;

    void Clear() noexcept
    {
        for (auto& [key, mask] : Masks) {
            if (mask.Surface != nullptr)
                cairo_surface_destroy(static_cast<cairo_surface_t*>(mask.Surface));
        }
        Masks.clear();
        Bytes = 0;
    }
};

TPDFGlyphMaskCache::TPDFGlyphMaskCache(std::size_t budgetBytes) : FImpl(std::make_unique<TImpl>())
{
    FImpl->Budget = budgetBytes;
}

TPDFGlyphMaskCache::~TPDFGlyphMaskCache()
{
    FImpl->Clear();
}

void TPDFGlyphMaskCache::Clear() noexcept
{
    FImpl->Clear();
}

std::size_t TPDFGlyphMaskCache::Bytes() const noexcept
{
    return FImpl->Bytes;
}

std::size_t TPDFGlyphMaskCache::Count() const noexcept
{
    return FImpl->Masks.size();
}

const TPDFGlyphMaskCache::TMask* TPDFGlyphMaskCache::Find(const TPDFGenericShape& outline,
                                                          const TPDFMatrix& matrix, int subX,
                                                          int subY, bool antiAlias)
{
    const TKey key{&outline,
                   matrix.a,
                   matrix.b,
                   matrix.c,
                   matrix.d,
                   static_cast<std::uint8_t>(subX),
                   static_cast<std::uint8_t>(subY),
                   antiAlias};
    if (const auto found = FImpl->Masks.find(key); found != FImpl->Masks.end())
        return &found->second;

    // The outline's device extent: control points bound their curves.
    const double dx = subX * 0.25;
    const double dy = subY * 0.25;
    double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
    for (const TShapeCommand& command : outline.Commands()) {
        const int count = command.Kind == TShapeCommandKind::CurveTo  ? 3
                          : command.Kind == TShapeCommandKind::QuadTo ? 2
                          : command.Kind == TShapeCommandKind::MoveTo ||
                                  command.Kind == TShapeCommandKind::LineTo
                              ? 1
                              : 0;
        for (int i = 0; i < count; ++i) {
            const TPDFPoint& p = command.Points[static_cast<std::size_t>(i)];
            const double x = matrix.a * p.x + matrix.c * p.y + dx;
            const double y = matrix.b * p.x + matrix.d * p.y + dy;
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
        }
    }
    TMask mask;
    if (x0 > x1) {
        // No drawing command at all (a space): nothing to paint, remembered as such.
        FImpl->Masks.emplace(key, mask);
        return &FImpl->Masks.find(key)->second;
    }
    if (!(x1 - x0 < MaxMaskSide && y1 - y0 < MaxMaskSide))
        return nullptr;
    // One pixel of margin on each side for the anti-aliasing of edges on pixel boundaries.
    const int left = static_cast<int>(std::floor(x0)) - 1;
    const int top = static_cast<int>(std::floor(y0)) - 1;
    const int width = static_cast<int>(std::ceil(x1)) + 1 - left;
    const int height = static_cast<int>(std::ceil(y1)) + 1 - top;

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, antiAlias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    const double ox = dx - left;
    const double oy = dy - top;
    auto px = [&](const TPDFPoint& p) { return matrix.a * p.x + matrix.c * p.y + ox; };
    auto py = [&](const TPDFPoint& p) { return matrix.b * p.x + matrix.d * p.y + oy; };
    double lastX = 0, lastY = 0;
    for (const TShapeCommand& command : outline.Commands()) {
        const auto& p = command.Points;
        switch (command.Kind) {
        case TShapeCommandKind::MoveTo:
            cairo_move_to(cr, px(p[0]), py(p[0]));
            lastX = px(p[0]);
            lastY = py(p[0]);
            break;
        case TShapeCommandKind::LineTo:
            cairo_line_to(cr, px(p[0]), py(p[0]));
            lastX = px(p[0]);
            lastY = py(p[0]);
            break;
        case TShapeCommandKind::CurveTo:
            cairo_curve_to(cr, px(p[0]), py(p[0]), px(p[1]), py(p[1]), px(p[2]), py(p[2]));
            lastX = px(p[2]);
            lastY = py(p[2]);
            break;
        case TShapeCommandKind::QuadTo: {
            // The cubic with the same curve: control points two thirds of the way to the
            // quadratic's control point.
            const double cx = px(p[0]), cy = py(p[0]), ex = px(p[1]), ey = py(p[1]);
            cairo_curve_to(cr, lastX + 2.0 / 3.0 * (cx - lastX), lastY + 2.0 / 3.0 * (cy - lastY),
                           ex + 2.0 / 3.0 * (cx - ex), ey + 2.0 / 3.0 * (cy - ey), ex, ey);
            lastX = ex;
            lastY = ey;
            break;
        }
        case TShapeCommandKind::ClosePath:
            cairo_close_path(cr);
            break;
        default:
            break;
        }
    }
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);

    const std::size_t bytes =
        static_cast<std::size_t>(cairo_image_surface_get_stride(surface)) *
            static_cast<std::size_t>(height) +
        128;
    if (FImpl->Bytes + bytes > FImpl->Budget)
        FImpl->Clear();
    FImpl->Bytes += bytes;
    mask.Surface = surface;
    mask.Left = left;
    mask.Top = top;
    return &FImpl->Masks.emplace(key, mask).first->second;
}

bool TPDFPicasso::FillGlyph(const TPDFGenericShape& outline, const TPDFMatrix& matrix)
{
    // Pattern fills, soft masks and clips kept as coverage masks composite whole paints;
    // glyph by glyph that would cost a group each, so such text keeps the outline road.
    if (FGlyphMasks == nullptr || FClipPending || FFillPaint || FSoftMask)
        return false;
    // Origins far off the surface take the outline road, which guards its coordinates.
    const double limit = 4.0 * TPDFBitmap::MaxSide;
    if (!(std::fabs(matrix.e) < limit && std::fabs(matrix.f) < limit))
        return false;
    // The origin goes to the nearest quarter pixel: masks differ by at most an eighth of a
    // pixel from the outline filled in place.
    const double fx = std::floor(matrix.e * 4.0 + 0.5);
    const double fy = std::floor(matrix.f * 4.0 + 0.5);
    const int subX = static_cast<int>(fx - 4.0 * std::floor(fx / 4.0));
    const int subY = static_cast<int>(fy - 4.0 * std::floor(fy / 4.0));
    const TPDFGlyphMaskCache::TMask* mask =
        FGlyphMasks->Find(outline, matrix, subX, subY, FSettings.AntiAlias);
    if (mask == nullptr)
        return false;
    if (mask->Surface == nullptr)
        return true;
    SyncClip();
    if (FMaskedClip != nullptr)
        return false;
    const double x = std::floor(fx / 4.0) + mask->Left;
    const double y = std::floor(fy / 4.0) + mask->Top;
    // Without a soft mask or masked clip this only sets the blend mode's operator.
    const bool pushed = BeginTransparentPaint();
    ApplyFill();
    cairo_mask_surface(FCairo, static_cast<cairo_surface_t*>(mask->Surface), x, y);
    EndTransparentPaint(pushed);
    return true;
}

} // namespace vintrel
