// The renderer's image drawer: decodes image XObjects once per render (the image cache) and
// inline images as they come, and draws them through the current matrix.
#pragma once

#include "vintrel/images/ImageDecoder.h"
#include "vintrel/reader/PDFObject.h"
#include "vintrel/render/Renderer.h"

#include <cstddef>
#include <list>
#include <memory>
#include <unordered_map>

namespace vintrel {

class TPDFImageRenderer final : public TPDFImageDrawer
{
public:
    // Decoded pictures kept for the render beyond this many bytes push the oldest out.
    static constexpr std::size_t DefaultCacheBudget = std::size_t{256} << 20;

    explicit TPDFImageRenderer(std::size_t cacheBudget = DefaultCacheBudget)
        : FBudget(cacheBudget)
    {
    }

    void DrawImageXObject(TPDFRenderer& renderer, TPDFStream& image,
                          const TPDFIndRef* reference) override;
    bool DrawInlineImage(TPDFRenderer& renderer, std::string_view content,
                         std::size_t& position) override;

    // Bytes of decoded pictures held, and how many images were decoded (not taken from the
    // cache) so far.
    std::size_t CachedBytes() const noexcept { return FCachedBytes; }
    int DecodeCount() const noexcept { return FDecodes; }

    // Draws a decoded picture onto the unit square through the renderer's CTM.
    static void DrawDecoded(TPDFRenderer& renderer, const TPDFDecodedImage& image);

private:
    struct TEntry
    {
        const TPDFStream* Key;
        std::shared_ptr<const TPDFDecodedImage> Image;
    };
    std::shared_ptr<const TPDFDecodedImage> Lookup(TPDFRenderer& renderer, TPDFStream& image);

    std::size_t FBudget;
    std::size_t FCachedBytes = 0;
    int FDecodes = 0;
    std::list<TEntry> FEntries; // most recently used first
    std::unordered_map<const TPDFStream*, std::list<TEntry>::iterator> FIndex;
    TPDFStructure FScratch;
};

} // namespace vintrel
