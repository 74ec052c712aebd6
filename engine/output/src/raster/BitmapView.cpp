#include "raster/BitmapView.h"

#include "vintrel/output/OutputError.h"

#include <cstdint>
#include <limits>

namespace vintrel {

void CheckBitmapView(const TBitmapView& bitmap)
{
    if (bitmap.Data == nullptr || bitmap.Width <= 0 || bitmap.Height <= 0)
        throw EOutputError("empty bitmap");
    const std::int64_t rowBytes = std::int64_t{bitmap.Width} * 4;
    if (bitmap.Stride < rowBytes)
        throw EOutputError("bitmap stride shorter than a row");
    // The last row's end must be addressable, or Row() would overflow before any check.
    constexpr std::int64_t maxOffset = std::numeric_limits<std::ptrdiff_t>::max();
    if (bitmap.Height > 1 && bitmap.Stride > (maxOffset - rowBytes) / (bitmap.Height - 1))
        throw EOutputError("bitmap too large to address");
}

} // namespace vintrel
