// Glyph metrics of a CIDFont: W / DW (horizontal) and W2 / DW2 (vertical), ISO 32000-1 9.7.4.3.
#pragma once

#include <cstdint>
#include <vector>

namespace vintrel {

class TPDFArray;

// CIDs are clamped to 0..65535 and kept as ranges, so a huge c1 c2 w entry costs one element.
class TPDFCIDWidths
{
public:
    // W with DW as the default width.
    void Parse(const TPDFArray* w, double defaultWidth);
    // W2 with DW2 = [defaultVy defaultW1y] (ISO default [880 -1000]).
    void ParseVertical(const TPDFArray* w2, double defaultVy = 880, double defaultW1y = -1000);

    // W or DW.
    double Width(std::uint32_t cid) const noexcept;
    // Vertical metrics: w1y (advance, negative downward) and the position vector (vx, vy);
    // vx defaults to width/2.
    void Vertical(std::uint32_t cid, double& w1y, double& vx, double& vy) const noexcept;

    double DefaultWidth() const noexcept { return FDefaultWidth; }

private:
    struct TWidthRange
    {
        std::uint32_t Low;
        std::uint32_t High;
        double Width;
    };
    struct TVerticalRange
    {
        std::uint32_t Low;
        std::uint32_t High;
        double W1y;
        double Vx;
        double Vy;
    };

    std::vector<TWidthRange> FWidths;
    std::vector<TVerticalRange> FVertical;
    double FDefaultWidth = 1000;
    double FDefaultVy = 880;
    double FDefaultW1y = -1000;
};

} // namespace vintrel
