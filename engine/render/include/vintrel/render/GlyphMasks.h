// Coverage masks of glyphs: each outline rasterised once per device matrix and quarter-pixel
// position, then composited wherever the glyph is shown again. Text is most of most pages,
// and filling a mask is far cheaper than scan-converting the outline each time.
#pragma once

#include <vintrel/render/PDFMatrix.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vintrel {

class TPDFGenericShape;

class TPDFGlyphMaskCache
{
public:
    // Masks are dropped all together once they hold more than `budgetBytes`.
    explicit TPDFGlyphMaskCache(std::size_t budgetBytes = std::size_t{24} << 20);
    ~TPDFGlyphMaskCache();
    TPDFGlyphMaskCache(const TPDFGlyphMaskCache&) = delete;
    TPDFGlyphMaskCache& operator=(const TPDFGlyphMaskCache&) = delete;

    // A mask and where its top-left pixel lies relative to the glyph origin's whole pixel.
    struct TMask
    {
        // The drawing library's A8 surface; null: the glyph covers no pixel.
        void* Surface = nullptr;
        int Left = 0;
        int Top = 0;
    };

    // The mask of `outline` (glyph units) under the linear part of `matrix`, shifted by
    // (subX, subY) quarter pixels; built on first use. Null when the glyph is too large for
    // the cache (the caller fills its outline instead). The outline must stay alive and
    // unchanged as long as the cache: keys hold its address.
    const TMask* Find(const TPDFGenericShape& outline, const TPDFMatrix& matrix, int subX,
                      int subY, bool antiAlias);

    void Clear() noexcept;
    std::size_t Bytes() const noexcept;
    std::size_t Count() const noexcept;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

} // namespace vintrel
