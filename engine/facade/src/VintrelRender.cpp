// The rendering operations of the facade.
#include "PageDispatch.h"
#include "VintrelImpl.h"
#include "vintrel/reader/PDFObject.h"
#include "vintrel/reader/PageSignals.h"
#include "vintrel/render/PDFBitmap.h"

#include "vintrel/images/ImageDrawer.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace vintrel {

// The public limits restate the renderer's; they must not drift apart.
static_assert(TVintrel::MaxRasterSide == TPDFBitmap::MaxSide);
// Both limits are checked at compile time, so changing one side without the other stops the build.
static_assert(TVintrel::DefaultMaxRasterArea == vintrel::DefaultMaxRasterArea);

// Each side becomes its absolute value, with zero counting as one point, and is then converted at
// the sanitised dpi; for example, a width of -300 is measured as 300 and a width of 0 as 1.
TVintrel::TRasterSize TVintrel::RasterSize(double width, double height, double dpi)
{
    // As a page box of that size is measured: a side of zero counts as one point.
    const auto extent = [](double side) { return side == 0 ? 1.0 : std::fabs(side); };
    dpi = TPDFRenderer::SaneDPI(dpi);
    TRasterSize size;
    size.Width = TPDFRenderer::RasterSide(extent(width), dpi);
    size.Height = TPDFRenderer::RasterSide(extent(height), dpi);
    return size;
}

// The error_code overload makes a filesystem error count as "not a regular file", so the call
// returns 0 instead of throwing; an empty path also returns 0 and leaves the stored path
// unchanged.
int TVintrel::SetDrawingLibraryPath(std::string_view path)
{
    return FacadeBoundary(0, [&] {
        std::error_code error;
        if (path.empty() || !std::filesystem::is_regular_file(std::filesystem::path(path), error))
            return 0;
        FImpl->DrawingLibraryPath = std::string(path);
        return 1;
    });
}

// The factor is stored unchecked and multiplies every resolution passed to WritePageImage.
int TVintrel::SetResolutionFactor(double factor)
{
    FImpl->ResolutionFactor = factor;
    return 1;
}

int TVintrel::SetOutputQuality(int quality)
{
    // Out-of-range values are pinned rather than rejected: 0 becomes 1 and 250 becomes 100.
    FImpl->OutputQuality = std::clamp(quality, 1, 100);
    return 1;
}

int TVintrel::SetMaxRasterArea(std::int64_t pixels)
{
    // Zero or a negative count restores the default rather than disabling the limit.
    FImpl->MaxRasterArea = pixels < 1 ? DefaultMaxRasterArea : pixels;
    return 1;
}

int TVintrel::SetMaxVectorOutput(std::int64_t records, std::int64_t bytes)
{
    // Each limit is checked on its own, and only positive values reach the unsigned cast, so a
    // negative number can never wrap into a huge budget.
    FImpl->VectorBudget.Records =
        records < 1 ? DefaultMaxOutputRecords : static_cast<std::uint64_t>(records);
    FImpl->VectorBudget.Bytes =
        bytes < 1 ? DefaultMaxOutputBytes : static_cast<std::uint64_t>(bytes);
    return 1;
}

void TVintrel::SetStopFlag(const std::atomic<bool>* flag) noexcept
{
    // The flag is only borrowed: it must outlive any render that runs while it is set.
    FImpl->StopFlag = flag;
}

bool TVintrel::WritePageImage(int resolution, int pageNumber, std::string& stream,
                              TOutputFormat format)
{
    FImpl->LastRenderMessage.clear();
    TPDFPageTree& pages = FImpl->Pages();
    const int selected = pages.CurrentPageNumber;
    // Every failure path cuts the stream back to this size, so a failed render appends nothing.
    const std::size_t before = stream.size();
    const TScopedStopFlag stop(FImpl->StopFlag);
    // Signals left over from earlier work are drained and discarded, so only this render's signals
    // can fail it.
    TakeMemoryExhausted();
    TakePageFailure();
    bool result = false;
    try {
        const int count = pages.GetPageTotal();
        // A page number outside the document is pinned into range: 0 gives page 1, 9 of 5 pages
        // gives page 5, and an empty page tree still gives 1.
        const int page = std::clamp(pageNumber, 1, std::max(count, 1));
        TPDFImageCache* images = nullptr;
        std::shared_ptr<TPDFImageCache>& cache = FImpl->CurrentSlot().Images;
        // The cache is made lazily for each document; ForgetRenderCaches drops it after edits.
        if (!cache)
            cache = std::make_shared<TPDFImageCache>();
        images = cache.get();
        result = RenderPageImage(FImpl->Document(), page, format,
                                 FImpl->LastRenderMessage, stream, FImpl->DrawingSettings,
                                 FImpl->OutputQuality, resolution * FImpl->ResolutionFactor,
                                 FImpl->MaxRasterArea, FImpl->VectorBudget,
                                 FImpl->CurrentSlot().RenderCache.get(), images);
        // A part of the page that went on without what it could not hold (a picture, a
        // stream) makes the whole page fail.
        if (TakeMemoryExhausted())
            throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
        stream.resize(before);
        // The selection is restored before the rethrow, because rendering may move the current
        // page.
        pages.MakeCurrentPage(selected);
        throw;
    } catch (const std::exception& e) {
        FImpl->LastRenderMessage = e.what();
        result = false;
    }
    pages.MakeCurrentPage(selected);
    // A stop is checked after rendering ends, so it wins even over a render that succeeded.
    if (StopRequested()) {
        stream.resize(before);
        FImpl->LastRenderMessage = "stopped";
        return false;
    }
    // A page failure recorded during the render overrides a true result.
    if (std::string failure = TakePageFailure(); !failure.empty()) {
        stream.resize(before);
        FImpl->LastRenderMessage = std::move(failure);
        return false;
    }
    return result;
}

// The reference stays valid, but the next WritePageImage rewrites its text.
const std::string& TVintrel::LastRenderMessage() const noexcept
{
    return FImpl->LastRenderMessage;
}

} // namespace vintrel
