// Clip snapshots of the raster surface: immutable nodes, each one intersection of its parent's
// clip with a device-space path, shared by every graphics state that recorded it.
#pragma once

#include <vintrel/render/GenericCanvas.h>
#include <vintrel/render/PDFBitmap.h>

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
          Depth(Parent ? Parent->Depth + 1 : 1), Complex(Path->num_data > ComplexPathData)
    {
    }

    // Cairo intersects every paint with a clip path anew; past this many path entries (about
    // 60 curves) a clip is drawn once into a coverage mask that paints are composited through.
    static constexpr int ComplexPathData = 256;

    const std::shared_ptr<const TClipNode> Parent;
    const TCairoPathPtr Path;
    const cairo_fill_rule_t Rule;
    // Number of nodes from the root to this one, this one included.
    const std::size_t Depth;
    const bool Complex;
    // The coverage of a complex clip, made on first use: the clip's bounding box on the
    // surface, whose top-left pixel is (MaskX, MaskY).
    mutable std::unique_ptr<TPDFBitmap> Mask;
    mutable int MaskX = 0;
    mutable int MaskY = 0;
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
