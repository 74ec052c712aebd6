// The renderer's image drawer: decodes image XObjects once per render (the image cache) and
// inline images as they come, and draws them through the current matrix.
#pragma once

#include "vintrel/reader/PDFObject.h"
#include "vintrel/render/DrawContext.h"

#include <cstddef>
#include <list>
#include <memory>
#include <unordered_map>

namespace vintrel {

// A decoded picture; its decoder is private to the images library, and the drawer's users
// only hand pictures on by pointer.
struct TPDFDecodedImage;

// Decoded image XObjects of one document, kept across the renders of its pages: a page holds
// what it draws within the page budget, and between pages the most recently used pictures stay
// within the smaller keep budget, so a logo repeated on every page is decoded once. One cache
// serves one thread (a facade and its document).
class TPDFImageCache
{
public:
    static constexpr std::size_t DefaultPageBudget = std::size_t{256} << 20;
    static constexpr std::size_t DefaultKeepBudget = std::size_t{16} << 20;

    explicit TPDFImageCache(std::size_t pageBudget = DefaultPageBudget,
                            std::size_t keepBudget = DefaultKeepBudget)
        : FPageBudget(pageBudget), FKeepBudget(keepBudget)
    {
    }

    // The picture of `image` good for a draw of width × height device pixels, or null.
    std::shared_ptr<const TPDFDecodedImage> Find(const TPDFStream& image, double width,
                                                 double height);
    // Keeps the picture (replacing an older one of the same image), pushing the least recently
    // used out beyond the page budget; a picture larger than the budget is not kept.
    void Add(const TPDFStream& image, std::shared_ptr<const TPDFDecodedImage> decoded);
    // The end of a page's render: down to the keep budget, without pictures of more than a
    // quarter of it. Pages that repeat a picture repeat logos, rules and backgrounds; a scan
    // is drawn on one page only, and keeping it would only raise the peak of the next.
    void EndPage() noexcept;
    void Clear() noexcept { Trim(0); }
    std::size_t Bytes() const noexcept { return FBytes; }

private:
    struct TEntry
    {
        const TPDFStream* Key;
        // The stream's data when decoded: an object replaced at the same address is not
        // taken for the old one.
        const char* Data;
        std::size_t Size;
        std::shared_ptr<const TPDFDecodedImage> Image;
    };
    void Trim(std::size_t budget) noexcept;
    void Erase(std::list<TEntry>::iterator entry) noexcept;

    std::size_t FPageBudget;
    std::size_t FKeepBudget;
    std::size_t FBytes = 0;
    std::list<TEntry> FEntries; // most recently used first
    std::unordered_map<const TPDFStream*, std::list<TEntry>::iterator> FIndex;
};

class TPDFImageRenderer final : public TPDFImageDrawer
{
public:
    // Decoded pictures kept for the render beyond this many bytes push the oldest out.
    static constexpr std::size_t DefaultCacheBudget = TPDFImageCache::DefaultPageBudget;

    // With a cache of its own, for one render.
    explicit TPDFImageRenderer(std::size_t cacheBudget = DefaultCacheBudget)
        : FOwnCache(cacheBudget, 0), FCache(FOwnCache)
    {
    }
    // With the document's cache, which keeps pictures for the next pages.
    explicit TPDFImageRenderer(TPDFImageCache& cache) : FOwnCache(0, 0), FCache(cache) {}
    ~TPDFImageRenderer() override { FCache.EndPage(); }
    TPDFImageRenderer(const TPDFImageRenderer&) = delete;
    TPDFImageRenderer& operator=(const TPDFImageRenderer&) = delete;

    void DrawImageXObject(TPDFDrawContext& context, TPDFStream& image,
                          const TPDFIndRef* reference) override;
    bool DrawInlineImage(TPDFDrawContext& context, std::string_view content,
                         std::size_t& position) override;

    // Bytes of decoded pictures held, and how many images were decoded (not taken from the
    // cache) so far.
    std::size_t CachedBytes() const noexcept { return FCache.Bytes(); }
    int DecodeCount() const noexcept { return FDecodes; }

    // Draws a decoded picture onto the unit square through the context's CTM.
    static void DrawDecoded(TPDFDrawContext& context, const TPDFDecodedImage& image);

private:
    std::shared_ptr<const TPDFDecodedImage> Lookup(TPDFDrawContext& context, TPDFStream& image);

    TPDFImageCache FOwnCache;
    TPDFImageCache& FCache;
    int FDecodes = 0;
    TPDFStructure FScratch;
};

} // namespace vintrel
