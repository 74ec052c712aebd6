// Keeps path geometry within what Cairo rasterises correctly.
#pragma once

#include <vintrel/render/GenericShape.h>

#include <cairo.h>

#include <vector>

namespace vintrel {

// Cairo holds device coordinates as 24.8 fixed point (wrapping beyond about 8.4 million), and
// its anti-aliasing rasteriser already loses an edge when the edge starts far above the
// surface and runs far down: with Cairo 1.16 we measured failures once the distance above the
// first row times the edge's height passed about 1.5e10 square pixels. Paths that stay within
// this margin around the surface (whose sides are at most 32767) keep that product below
// 1.1e9, and 3.2e9 with the widest pen reach.
inline constexpr double SafeMargin = 16384.0;
// Farthest a stroke outline may reach from its path (half width times the miter or cap
// factor); pens and miter limits are bounded to it.
inline constexpr double MaxPenReach = 16384.0;

struct TGuardBox
{
    double X0 = 0.0;
    double Y0 = 0.0;
    double X1 = 0.0;
    double Y1 = 0.0;

    bool Contains(double x, double y) const noexcept
    {
        return x >= X0 && x <= X1 && y >= Y0 && y <= Y1;
    }
    static TGuardBox Around(int width, int height, double margin) noexcept
    {
        return TGuardBox{-margin, -margin, width + margin, height + margin};
    }
};

struct TGuardVertex
{
    double x = 0.0;
    double y = 0.0;
    // The edge that ends here is a cubic with these control points (lies inside the box).
    bool Curve = false;
    double c1x = 0.0;
    double c1y = 0.0;
    double c2x = 0.0;
    double c2y = 0.0;
};

// Reused buffers, so that guarded paths allocate only while they grow past earlier ones.
struct TPathGuardScratch
{
    std::vector<TGuardVertex> Polygon;
    std::vector<TGuardVertex> Clipped;
    TPDFGenericShape Shape;
};

// Appends the path to Cairo's current path, cut to the box so that the filled area inside the
// box is unchanged (for either fill rule); subpaths are closed.
void AppendGuardedFill(cairo_t* cr, const TPDFGenericShape& path, const TGuardBox& box,
                       TPathGuardScratch& scratch);

// Appends the path cut to the box for stroking: segments end at the box and pieces outside it
// are left out, so the box must reach farther than the pen around the surface. With a dash
// period (device pixels, 0 for solid lines) every piece that starts anew is lengthened outside
// the box so that its dashes keep their place along the original path.
void AppendGuardedStroke(cairo_t* cr, const TPDFGenericShape& path, const TGuardBox& box,
                         double dashPeriod);

} // namespace vintrel
