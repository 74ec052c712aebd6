// Colour-space parsing shared by the colour-space sources.
#pragma once

#include "vintrel/render/ColorSpace.h"

namespace vintrel {

// Which families may appear where (ISO 32000-1 8.6.6.3, 8.6.6.4): an Indexed base may be
// neither Indexed nor Pattern; an alternate space may not be special at all.
enum class TColorSpaceScope : std::uint8_t { Any, IndexedBase, Alternate };

// Nesting bound for spaces inside spaces (Pattern over Indexed over DeviceN over ICCBased with
// an alternate needs four levels); ICCBased alternates can refer to themselves in damaged files.
inline constexpr int MaxColorSpaceDepth = 6;

std::unique_ptr<TPDFColorSpace> ParseColorSpaceAt(TPDFObject* object, TPDFColorManager& manager,
                                                  int depth, TColorSpaceScope scope);

// The object with references resolved (a few steps), or nullptr.
TPDFObject* ResolveColorObject(TPDFObject* object);

} // namespace vintrel
