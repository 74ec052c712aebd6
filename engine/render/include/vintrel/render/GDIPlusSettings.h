// Drawing settings handed by value from the facade to every surface of a render.
#pragma once

#include <string>

namespace vintrel {

struct TGDIPlusSettings
{
    // Only stored: the drawing library is linked in. "LazyInit" is accepted and means nothing
    // here. UTF-8, like every file name handed to the engine.
    std::string LibraryPath = "gdiplus.dll";
    bool AntiAlias = true;
    // Kept for the settings record's shape; there is only one drawing back end.
    bool UseGDIPlus = true;
    // Carried along unread by drawing.
    bool Reserved = true;
    // Smooth (filtered) image scaling; off draws images with nearest-neighbour sampling.
    bool SmoothImages = false;
};

} // namespace vintrel
