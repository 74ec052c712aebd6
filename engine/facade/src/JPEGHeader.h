// The frame size and components of a JPEG file, and its resolution, read from its markers.
#pragma once

#include <cstdint>
#include <string_view>

namespace vintrel {

struct TJPEGHeader
{
    int Width = 0;
    int Height = 0;
    int Components = 3;
    int DensityUnit = -1; // unknown
    double XDensity = 0;
    double YDensity = 0;
};

// Walks the markers from FF D8 up to the first frame header (SOF0 to SOF3). Stops with what it
// has on anything unexpected: a missing FF, a segment length below 2 or one that runs past the
// data. Exif resolutions are read only inside their segment.
TJPEGHeader ScanJPEGHeader(std::string_view data);

} // namespace vintrel
