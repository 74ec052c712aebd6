/*
 * Keeps only the defaults handed to Parse and ParseVertical and answers every CID with them: Width
 * gives the default width, and Vertical gives w1y, vy and a vx of half the default width.
 */
#include <vintrel/fonts/CIDWidths.h>

namespace vintrel {

void TPDFCIDWidths::Parse(const TPDFArray*, double defaultWidth) { FDefaultWidth = defaultWidth; }
void TPDFCIDWidths::ParseVertical(const TPDFArray*, double defaultVy, double defaultW1y)
{
    FDefaultVy = defaultVy;
    FDefaultW1y = defaultW1y;
}
double TPDFCIDWidths::Width(std::uint32_t) const noexcept { return FDefaultWidth; }
void TPDFCIDWidths::Vertical(std::uint32_t, double& w1y, double& vx, double& vy) const noexcept
{
    w1y = FDefaultW1y;
    vx = FDefaultWidth / 2;
    vy = FDefaultVy;
}

} // namespace vintrel
