// The drawing library's objects behind the renderer's public types, for the renderer's own
// files (and its tests) only: nothing outside engine/render sees Cairo.
#pragma once

#include "vintrel/render/PDFBitmap.h"

#include <cairo.h>

namespace vintrel {

inline void* BitmapSurface(const TPDFBitmap& bitmap) noexcept
{
    return bitmap.FSurface;
}

inline cairo_surface_t* CairoSurfaceOf(const TPDFBitmap& bitmap) noexcept
{
    return static_cast<cairo_surface_t*>(BitmapSurface(bitmap));
}

} // namespace vintrel
