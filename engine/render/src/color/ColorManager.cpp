#include "vintrel/render/ColorManager.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vintrel {

namespace {

// RGB of the 16 corners of the CMYK unit hypercube, indexed by c*8 + m*4 + y*2 + k: a measured
// press profile, so that CMYK black prints as the dark grey of real ink, not as pure black.
constexpr std::array<TPDFRGB, 16> CMYKCorners = {{
    {1, 1, 1},
    {0.1373, 0.1216, 0.1255},
    {1, 0.949, 0},
    {0.1098, 0.102, 0},
    {0.9255, 0, 0.549},
    {0.1412, 0, 0},
    {0.9294, 0.1098, 0},
    {0.1333, 0, 0},
    {0, 0.6784, 0.9373},
    {0, 0.0588, 0.1412},
    {0, 0.651, 0.4549},
    {0, 0.0745, 0},
    {0.1804, 0.1922, 0.5725},
    {0, 0, 0.0078},
    {0.2118, 0.2119, 0.2235},
    {0, 0, 0},
}};

TPDFRGB Lerp(const TPDFRGB& a, const TPDFRGB& b, double t) noexcept
{
    return {a.R + (b.R - a.R) * t, a.G + (b.G - a.G) * t, a.B + (b.B - a.B) * t};
}

double LabInverse(double t) noexcept
{
    constexpr double delta = 6.0 / 29.0;
    return t >= delta ? t * t * t : (t - 4.0 / 29.0) * 108.0 / 841.0;
}

double EncodeSRGB(double v) noexcept
{
    const double encoded = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    return ClampUnit(encoded);
}

} // namespace

TPDFRGB TPDFSimpleColorManager::CMYKToRGB(double c, double m, double y, double k) const
{
    c = ClampUnit(c);
    m = ClampUnit(m);
    y = ClampUnit(y);
    k = ClampUnit(k);
    // Multilinear interpolation, one axis at a time: k, then y, m and c.
    std::array<TPDFRGB, 8> alongK{};
    for (std::size_t i = 0; i < 8; ++i)
        alongK[i] = Lerp(CMYKCorners[2 * i], CMYKCorners[2 * i + 1], k);
    std::array<TPDFRGB, 4> alongY{};
    for (std::size_t i = 0; i < 4; ++i)
        alongY[i] = Lerp(alongK[2 * i], alongK[2 * i + 1], y);
    const TPDFRGB cyan0 = Lerp(alongY[0], alongY[1], m);
    const TPDFRGB cyan1 = Lerp(alongY[2], alongY[3], m);
    return Lerp(cyan0, cyan1, c);
}

TColor TPDFSimpleColorManager::RGBToColor(double r, double g, double b) const
{
    return PackColor(UnitToByte(r), UnitToByte(g), UnitToByte(b));
}

TPDFRGB TPDFSimpleColorManager::LabToRGB(double l, double a, double b) const
{
    l = ClampUnit(l, 0, 100);
    a = ClampUnit(a, AMin, AMax);
    b = ClampUnit(b, BMin, BMax);
    const double fy = (l + 16.0) / 116.0;
    const double fx = fy + a / 500.0;
    const double fz = fy - b / 200.0;
    const double x = WhiteX * LabInverse(fx);
    const double yy = WhiteY * LabInverse(fy);
    const double z = WhiteZ * LabInverse(fz);
    return {EncodeSRGB(2.0416 * x - 0.565 * yy - 0.3447 * z),
            EncodeSRGB(-0.9692 * x + 1.876 * yy + 0.0416 * z),
            EncodeSRGB(0.0134 * x - 0.1184 * yy + 1.0152 * z)};
}

void TPDFSimpleColorManager::SetWhitePoint(double x, double y, double z)
{
    WhiteX = x;
    WhiteY = y;
    WhiteZ = z;
}

void TPDFSimpleColorManager::SetLabRange(double aMin, double aMax, double bMin, double bMax)
{
    // A reversed range would make the clamp in LabToRGB meaningless; keep the ordered pair.
    AMin = std::min(aMin, aMax);
    AMax = std::max(aMin, aMax);
    BMin = std::min(bMin, bMax);
    BMax = std::max(bMin, bMax);
}

TPDFRGB TPDFSimpleColorManager::SimpleCMYKToRGB(double c, double m, double y, double k) noexcept
{
    c = ClampUnit(c);
    m = ClampUnit(m);
    y = ClampUnit(y);
    k = ClampUnit(k);
    return {1.0 - std::min(1.0, c + k * (1.0 - c)), 1.0 - std::min(1.0, m + k * (1.0 - m)),
            1.0 - std::min(1.0, y + k * (1.0 - y))};
}

} // namespace vintrel
