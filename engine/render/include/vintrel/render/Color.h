// The renderer's colour value and the small packing helpers every colour path shares.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>

namespace vintrel {

// 0x00BBGGRR: red in the low byte.
using TColor = std::uint32_t;

// Colour components in 0..1 (before clamping they may lie outside).
struct TPDFRGB
{
    double R = 0;
    double G = 0;
    double B = 0;
};

// NaN reads as 0, everything else is clamped to lo..hi, so that damaged numbers never reach
// packing or geometry.
inline double ClampUnit(double value, double lo = 0.0, double hi = 1.0) noexcept
{
    if (std::isnan(value))
        return lo > 0.0 || hi < 0.0 ? lo : 0.0;
    return value < lo ? lo : (value > hi ? hi : value);
}

// A 0..1 value (colour channel or opacity) as a byte: clamped first, so a value above 1 can
// never spill into the neighbouring channel; halves round to even.
inline std::uint8_t UnitToByte(double value) noexcept
{
    return static_cast<std::uint8_t>(std::nearbyint(ClampUnit(value) * 255.0));
}

inline TColor PackColor(std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept
{
    return static_cast<TColor>(r) | (static_cast<TColor>(g) << 8) | (static_cast<TColor>(b) << 16);
}

inline std::uint8_t ColorRed(TColor color) noexcept
{
    return static_cast<std::uint8_t>(color);
}
inline std::uint8_t ColorGreen(TColor color) noexcept
{
    return static_cast<std::uint8_t>(color >> 8);
}
inline std::uint8_t ColorBlue(TColor color) noexcept
{
    return static_cast<std::uint8_t>(color >> 16);
}

// A colour in the terms of the device colour models, for outputs that keep colours by model
// (a page description that separates spot colours) rather than as RGB. Made only when the page's
// canvas asks for it (TPDFGenericCanvas::WantsDeviceColors).
struct TPDFDeviceColor
{
    enum class TModel : std::uint8_t { None, Gray, RGB, CMYK, Spot };
    // None: no model colour; the canvas uses the RGB colour.
    TModel Model = TModel::None;
    // Gray uses the first value, RGB three, CMYK four; a spot colour gives here the CMYK of its
    // full tint.
    std::array<double, 4> Values{};
    // Spot: the colorant's name (several colorants: "[A,B]"), and its tint when one is given.
    std::string Colorant;
    bool HasTint = false;
    double Tint = 0;
};

} // namespace vintrel
