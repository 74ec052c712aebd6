// What the page renders of one document share.
#pragma once

#include "PageDispatch.h"

#include "vintrel/render/GlyphMasks.h"
#include "vintrel/fonts/FontCollection.h"

#include <cstddef>
#include <memory>
#include <string>

namespace vintrel {

// A document whose pages bring many different fonts (merged files, one subset per page) would
// otherwise keep every one of them: past this many the fonts start again.
inline constexpr std::size_t MaxKeptFonts = 192;

struct TPageRenderCache::TImpl
{
    // Declared before the masks, so destroyed after them: the masks' keys are its outlines.
    std::unique_ptr<TPDFFontCollection> Fonts;
    std::unique_ptr<TPDFGlyphMaskCache> GlyphMasks;
};

// The fonts a render uses: the caller's cache when it keeps one (started afresh past
// MaxKeptFonts), else `local`, which must outlive the render. Fonts are parsed once per
// document that way, and every text operator of the render shares them.
inline TPageRenderCache::TImpl& RenderFonts(TPageRenderCache* cache, TPageRenderCache& local)
{
    TPageRenderCache& shared = cache != nullptr ? *cache : local;
    if (shared.FImpl->Fonts && shared.FImpl->Fonts->Count() > MaxKeptFonts)
        shared.Reset();
    if (!shared.FImpl->Fonts) {
        shared.FImpl->Fonts = std::make_unique<TPDFFontCollection>();
        shared.FImpl->Fonts->Rasterize = true;
        shared.FImpl->GlyphMasks = std::make_unique<TPDFGlyphMaskCache>();
    }
    shared.FImpl->Fonts->CurrentFont = nullptr;
    return *shared.FImpl;
}

// Adds to a render's message a line for each font that the render drew with a substitute
// because its embedded program could not be read.
inline void AppendFontNotes(std::string& message, TPDFFontCollection& fonts)
{
    for (const std::string& note : fonts.TakeNotes()) {
        if (!message.empty())
            message += "\r\n";
        message += note;
    }
}

} // namespace vintrel
