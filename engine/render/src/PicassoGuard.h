// Keeps path coordinates inside the range Cairo can represent.
#pragma once

#include <vintrel/render/GenericShape.h>

#include <cairo.h>

#include <cmath>
#include <vector>

namespace vintrel {

// Cairo turns device coordinates into 24.8 fixed point (about +-8.4 million) and wraps beyond
// that. Pens and miters reach past their path, so paths stay within half of that range. Pages
// are at most 32767 pixels, so nothing cut away here can be seen.
inline constexpr double GuardLimit = 4.0e6;

inline bool InsideGuard(double x, double y) noexcept
{
    return std::fabs(x) <= GuardLimit && std::fabs(y) <= GuardLimit;
}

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

// Appends the path to Cairo's current path, cut to the guard box so that the filled area
// inside the box is unchanged (for either fill rule); subpaths are closed.
void AppendGuardedFill(cairo_t* cr, const TPDFGenericShape& path, TPathGuardScratch& scratch);

// Appends the path cut to the guard box for stroking: segments end at the box and pieces
// outside it are left out.
void AppendGuardedStroke(cairo_t* cr, const TPDFGenericShape& path);

} // namespace vintrel
