// Drawing settings handed by value from the facade to every surface of a render.
#pragma once

namespace vintrel {

struct TGDIPlusSettings
{
    bool AntiAlias = true;
    // Smooth (filtered) image scaling; off draws images with nearest-neighbour sampling.
    bool SmoothImages = false;
};

} // namespace vintrel
