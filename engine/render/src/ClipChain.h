// Clip snapshots of the raster surface: immutable nodes, each one intersection of its parent's
// clip with a device-space path, shared by every graphics state that recorded it.
#pragma once

#include <vintrel/render/GenericCanvas.h>

#include <cairo.h>

#include <cstddef>
#include <memory>

namespace vintrel {

struct TCairoPathDeleter
{
    void operator()(cairo_path_t* path) const noexcept { cairo_path_destroy(path); }
};
using TCairoPathPtr = std::unique_ptr<cairo_path_t, TCairoPathDeleter>;

class TClipNode final : public TPDFClipSnapshot
{
public:
    TClipNode(std::shared_ptr<const TClipNode> parent, TCairoPathPtr path,
              cairo_fill_rule_t rule) noexcept
        : Parent(std::move(parent)), Path(std::move(path)), Rule(rule),
          Depth(Parent ? Parent->Depth + 1 : 1)
    {
    }

    const std::shared_ptr<const TClipNode> Parent;
    const TCairoPathPtr Path;
    const cairo_fill_rule_t Rule;
    // Number of nodes from the root to this one, this one included.
    const std::size_t Depth;
};

inline cairo_fill_rule_t CairoRule(int rule) noexcept
{
    return rule == FillRuleNonZero ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD;
}

// Chains are freed recursively, and Cairo rasterises every path clip in force for each paint:
// nesting this deep comes only from damaged or hostile content, whose further clips are
// dropped.
inline constexpr std::size_t MaxClipDepth = 1024;

} // namespace vintrel
