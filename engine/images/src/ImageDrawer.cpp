// Drawing decoded pictures through the current matrix, and the per-render image cache.
#include "vintrel/images/ImageDrawer.h"

#include "ImageInternal.h"

#include "vintrel/reader/PDFObject.h"
#include "vintrel/reader/PageSignals.h"

#include <cmath>
#include <exception>
#include <iterator>

namespace vintrel {

namespace {

// The size, in device pixels, of the unit square's sides through the matrix.
void DeviceSize(const TPDFMatrix& m, double& width, double& height)
{
    const TPDFPoint origin = TransformPoint(m, 0, 0);
    const TPDFPoint right = TransformPoint(m, 1, 0);
    const TPDFPoint up = TransformPoint(m, 0, 1);
    width = std::hypot(right.x - origin.x, right.y - origin.y);
    height = std::hypot(up.x - origin.x, up.y - origin.y);
}

// The size a picture is decoded for: its device size, times the samples per device pixel the
// page's canvas asked for.
void TargetSize(const TPDFDrawContext& context, double& width, double& height)
{
    DeviceSize(context.CTM(), width, height);
    const double sampling = context.PictureSampling();
    if (sampling != 1.0) {
        width *= sampling;
        height *= sampling;
    }
}

} // namespace

std::shared_ptr<const TPDFDecodedImage> TPDFImageCache::Find(const TPDFStream& image, double width,
                                                             double height)
{
    const auto found = FIndex.find(&image);
    if (found == FIndex.end())
        return nullptr;
    const TEntry& entry = *found->second;
    if (entry.Data != image.RawData.data() || entry.Size != image.RawData.size()) {
        Erase(found->second);
        return nullptr;
    }
    // A reduced picture serves draws up to the size it was reduced for (with a little slack
    // for rounding in the matrices of repeated placements).
    const TPDFDecodedImage& decoded = *entry.Image;
    if (decoded.Reduced &&
        (width > decoded.TargetWidth * 1.01 + 0.5 || height > decoded.TargetHeight * 1.01 + 0.5))
        return nullptr;
    FEntries.splice(FEntries.begin(), FEntries, found->second);
    return entry.Image;
}

void TPDFImageCache::Add(const TPDFStream& image, std::shared_ptr<const TPDFDecodedImage> decoded)
{
    if (const auto found = FIndex.find(&image); found != FIndex.end())
        Erase(found->second);
    const std::size_t bytes = decoded->Bytes();
    if (bytes > FPageBudget)
        return;
    Trim(FPageBudget - bytes);
    FEntries.push_front({&image, image.RawData.data(), image.RawData.size(), std::move(decoded)});
    FIndex[&image] = FEntries.begin();
    FBytes += bytes;
}

void TPDFImageCache::EndPage() noexcept
{
    for (auto entry = FEntries.begin(); entry != FEntries.end();) {
        const auto next = std::next(entry);
        if (entry->Image->Bytes() > FKeepBudget / 4)
            Erase(entry);
        entry = next;
    }
    Trim(FKeepBudget);
}

void TPDFImageCache::Trim(std::size_t budget) noexcept
{
    while (!FEntries.empty() && FBytes > budget)
        Erase(std::prev(FEntries.end()));
}

void TPDFImageCache::Erase(std::list<TEntry>::iterator entry) noexcept
{
    FBytes -= entry->Image->Bytes();
    FIndex.erase(entry->Key);
    FEntries.erase(entry);
}

void TPDFImageRenderer::DrawDecoded(TPDFDrawContext& context, const TPDFDecodedImage& image)
{
    if (!image.Picture || context.Canvas() == nullptr)
        return;
    TPDFGenericCanvas& canvas = *context.Canvas();
    // Image space: the unit square, row 0 at the top (ISO 32000-1 8.9.4). A picture whose data
    // ended early covers only the top part.
    const double bottom = 1.0 - image.Coverage;
    const TPDFPoint upperLeft = context.MapPoint(0, 1);
    const TPDFPoint upperRight = context.MapPoint(1, 1);
    const TPDFPoint lowerLeft = context.MapPoint(0, bottom);
    canvas.SetImageInterpolation(image.SmoothWhenEnlarged);
    if (image.Stencil) {
        // The brush settles a pattern colour first: a paint that cannot be made is skipped.
        context.ApplyBrush(FillRuleNonZero);
        if (context.State().FillSkip)
            return;
        canvas.FillMask(*image.Picture, upperLeft.x, upperLeft.y, upperRight.x, upperRight.y,
                        lowerLeft.x, lowerLeft.y);
        return;
    }
    // Images are painted at the nonstroking alpha (ISO 32000-1 11.6.4.4).
    canvas.SetFillAlpha(context.State().FillAlpha);
    if (image.Mask) {
        // The mask always spans the whole unit square.
        const TPDFPoint maskLowerLeft = context.MapPoint(0, 0);
        canvas.DrawMaskedGraphic(*image.Picture, upperLeft.x, upperLeft.y, upperRight.x,
                                 upperRight.y, lowerLeft.x, lowerLeft.y, *image.Mask, upperLeft.x,
                                 upperLeft.y, upperRight.x, upperRight.y, maskLowerLeft.x,
                                 maskLowerLeft.y);
    } else {
        canvas.DrawGraphic(*image.Picture, upperLeft.x, upperLeft.y, upperRight.x, upperRight.y,
                           lowerLeft.x, lowerLeft.y);
    }
}

std::shared_ptr<const TPDFDecodedImage> TPDFImageRenderer::Lookup(TPDFDrawContext& context,
                                                                  TPDFStream& image)
{
    double width = 0;
    double height = 0;
    TargetSize(context, width, height);
    const bool grayPictures = context.Canvas() != nullptr && context.Canvas()->DrawsGrayPictures();
    if (auto found = FCache.Find(image, width, height)) {
        // A grey picture kept for another canvas is decoded again for this one.
        const bool grayKept = !found->Stencil && found->Picture &&
                              found->Picture->Format() == TPDFPixelFormat::A8;
        if (grayPictures || !grayKept)
            return found;
    }
    TPDFImageDecoder decoder(context.ColorSpaces(), context.ColorManager());
    decoder.SetTargetSize(width, height);
    decoder.SetGrayPictures(grayPictures);
    auto decoded = std::make_shared<TPDFDecodedImage>(decoder.DecodeImage(image));
    ++FDecodes;
    FCache.Add(image, decoded);
    return decoded;
}

void TPDFImageRenderer::DrawImageXObject(TPDFDrawContext& context, TPDFStream& image,
                                         const TPDFIndRef* /*reference*/)
{
    // A damaged or refused image draws nothing; the page goes on.
    try {
        const std::shared_ptr<const TPDFDecodedImage> decoded = Lookup(context, image);
        DrawDecoded(context, *decoded);
    } catch (const std::exception& e) {
        NoteIfMemoryExhausted(e);
    }
}

bool TPDFImageRenderer::DrawInlineImage(TPDFDrawContext& context, std::string_view content,
                                        std::size_t& position)
{
    TPDFInlineImage inlineImage;
    // Inline dictionaries live in a scratch store of their own, emptied after each image, so
    // a page of many inline images does not grow the document's store.
    FScratch.ClearStore();
    try {
        if (!ParseInlineImage(content, position, FScratch, context.Resources(), inlineImage))
            return true;
        if (context.Visible()) {
            TPDFImageDecoder decoder(context.ColorSpaces(), context.ColorManager());
            // Inline images have always been decoded at full size (Type 3 glyphs drawn from
            // them keep their look); those with more samples than could be held whole are
            // reduced for the size they are drawn at, as image XObjects are.
            const TPDFDictionary* dictionary = inlineImage.Dictionary;
            if (dictionary != nullptr &&
                !WithinSampleBudget(dictionary->GetInteger("Width", 0),
                                    dictionary->GetInteger("Height", 0))) {
                double width = 0;
                double height = 0;
                TargetSize(context, width, height);
                decoder.SetTargetSize(width, height);
            }
            const TPDFDecodedImage decoded =
                decoder.DecodeInlineImage(inlineImage, context.Resources());
            ++FDecodes;
            DrawDecoded(context, decoded);
        }
    } catch (const std::exception& e) {
        NoteIfMemoryExhausted(e);
    }
    FScratch.ClearStore();
    return true;
}

} // namespace vintrel
