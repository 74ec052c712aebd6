// The renderer's colour value and the small packing helpers every colour path shares.
#pragma once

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

// Appends a colour number for PostScript output: at most three decimals, a point as separator,
// no trailing zeros, followed by one space (0.5 gives "0.5 ", 1 gives "1 ").
void AppendPostScriptNumber(std::string& out, double value);

} // namespace vintrel
