// Drawing decoded pictures through the current matrix, and the per-render image cache.
#include "vintrel/images/ImageDrawer.h"

#include "vintrel/reader/PDFObject.h"

#include <cmath>
#include <exception>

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

} // namespace

void TPDFImageRenderer::DrawDecoded(TPDFRenderer& renderer, const TPDFDecodedImage& image)
{
    if (!image.Picture || renderer.Canvas == nullptr)
        return;
    TPDFGenericCanvas& canvas = *renderer.Canvas;
    // Image space: the unit square, row 0 at the top (ISO 32000-1 8.9.4). A picture whose data
    // ended early covers only the top part.
    const double bottom = 1.0 - image.Coverage;
    const TPDFPoint upperLeft = renderer.MapPoint(0, 1);
    const TPDFPoint upperRight = renderer.MapPoint(1, 1);
    const TPDFPoint lowerLeft = renderer.MapPoint(0, bottom);
    canvas.SetImageInterpolation(image.SmoothWhenEnlarged);
    if (image.Stencil) {
        // The brush settles a pattern colour first: a paint that cannot be made is skipped.
        renderer.ApplyBrush(FillRuleNonZero);
        if (renderer.State.FillSkip)
            return;
        canvas.FillMask(*image.Picture, upperLeft.x, upperLeft.y, upperRight.x, upperRight.y,
                        lowerLeft.x, lowerLeft.y);
    } else {
        canvas.DrawGraphic(*image.Picture, upperLeft.x, upperLeft.y, upperRight.x, upperRight.y,
                           lowerLeft.x, lowerLeft.y);
    }
}

std::shared_ptr<const TPDFDecodedImage> TPDFImageRenderer::Lookup(TPDFRenderer& renderer,
                                                                  TPDFStream& image)
{
    if (auto found = FIndex.find(&image); found != FIndex.end()) {
        FEntries.splice(FEntries.begin(), FEntries, found->second);
        return found->second->Image;
    }
    TPDFImageDecoder decoder(renderer.ColorSpaces, renderer.ColorManager);
    double width = 0;
    double height = 0;
    DeviceSize(renderer.CTM, width, height);
    decoder.SetTargetSize(width, height);
    auto decoded = std::make_shared<TPDFDecodedImage>(decoder.DecodeImage(image));
    ++FDecodes;
    const std::size_t bytes = decoded->Bytes();
    if (bytes > FBudget)
        return decoded;
    // The oldest pictures leave until the new one fits the budget.
    while (!FEntries.empty() && FCachedBytes + bytes > FBudget) {
        FCachedBytes -= FEntries.back().Image->Bytes();
        FIndex.erase(FEntries.back().Key);
        FEntries.pop_back();
    }
    FEntries.push_front({&image, decoded});
    FIndex[&image] = FEntries.begin();
    FCachedBytes += bytes;
    return decoded;
}

void TPDFImageRenderer::DrawImageXObject(TPDFRenderer& renderer, TPDFStream& image,
                                         const TPDFIndRef* /*reference*/)
{
    // A damaged or refused image draws nothing; the page goes on.
    try {
        const std::shared_ptr<const TPDFDecodedImage> decoded = Lookup(renderer, image);
        DrawDecoded(renderer, *decoded);
    } catch (const std::exception&) {
    }
}

bool TPDFImageRenderer::DrawInlineImage(TPDFRenderer& renderer, std::string_view content,
                                        std::size_t& position)
{
    TPDFInlineImage inlineImage;
    // Inline dictionaries live in a scratch store of their own, emptied after each image, so
    // a page of many inline images does not grow the document's store.
    FScratch.ClearStore();
    try {
        if (!ParseInlineImage(content, position, FScratch, renderer.Resources, inlineImage))
            return true;
        if (renderer.Visible) {
            TPDFImageDecoder decoder(renderer.ColorSpaces, renderer.ColorManager);
            const TPDFDecodedImage decoded =
                decoder.DecodeInlineImage(inlineImage, renderer.Resources);
            ++FDecodes;
            DrawDecoded(renderer, decoded);
        }
    } catch (const std::exception&) {
    }
    FScratch.ClearStore();
    return true;
}

} // namespace vintrel
