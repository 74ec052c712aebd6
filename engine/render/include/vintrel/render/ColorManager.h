// The colour converter of one render: CMYK and Lab to RGB, RGB to TColor.
#pragma once

#include "vintrel/render/Color.h"

namespace vintrel {

class TPDFColorManager
{
public:
    virtual ~TPDFColorManager() = default;
    // Components are clamped to 0..1 first; the result is not clamped.
    virtual TPDFRGB CMYKToRGB(double c, double m, double y, double k) const = 0;
    // Each channel clamped to 0..1 (NaN as 0), scaled to 255 and rounded half to even.
    virtual TColor RGBToColor(double r, double g, double b) const = 0;
    // Uses the white point and a/b ranges set last; the result is clamped to 0..1.
    virtual TPDFRGB LabToRGB(double l, double a, double b) const = 0;
    virtual void SetWhitePoint(double x, double y, double z) = 0;
    virtual void SetLabRange(double aMin, double aMax, double bMin, double bMax) = 0;

    TColor RGBToColor(const TPDFRGB& rgb) const { return RGBToColor(rgb.R, rgb.G, rgb.B); }

protected:
    TPDFColorManager() = default;
    TPDFColorManager(const TPDFColorManager&) = default;
    TPDFColorManager& operator=(const TPDFColorManager&) = default;
};

class TPDFSimpleColorManager final : public TPDFColorManager
{
public:
    TPDFRGB CMYKToRGB(double c, double m, double y, double k) const override;
    using TPDFColorManager::RGBToColor;
    TColor RGBToColor(double r, double g, double b) const override;
    TPDFRGB LabToRGB(double l, double a, double b) const override;
    void SetWhitePoint(double x, double y, double z) override;
    void SetLabRange(double aMin, double aMax, double bMin, double bMax) override;

    // The CMYK formula of DeviceN spaces with a DeviceCMYK alternate: r = (1 - c)(1 - k)
    // clamped, likewise g from m and b from y.
    static TPDFRGB SimpleCMYKToRGB(double c, double m, double y, double k) noexcept;

    double WhiteX = 0.9505;
    double WhiteY = 1.0;
    double WhiteZ = 1.089;
    double AMin = -128;
    double AMax = 127;
    double BMin = -128;
    double BMax = 127;
};

} // namespace vintrel
