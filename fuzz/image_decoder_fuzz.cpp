// An image dictionary and its data through the image decoder, then drawn onto a canvas that
// draws nothing. The input is split at the first "\nstream\n": the dictionary text before it,
// the stream data after it. Without that separator the whole input is read as the inside of
// an inline image (after BI) and parsed, decoded and drawn the same way.
#include "vintrel/images/ImageDrawer.h"
#include "vintrel/reader/PDFObject.h"
#include "vintrel/render/ColorManager.h"
#include "vintrel/render/ColorSpace.h"
#include "vintrel/render/DrawContext.h"
#include "vintrel/render/PDFBitmap.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace vintrel;

namespace {

class TNullCanvas final : public TPDFGenericCanvas
{
public:
    void NewPath() override {}
    void MoveTo(double, double) override {}
    void LineTo(double, double) override {}
    void CurveTo(double, double, double, double, double, double) override {}
    void QuadTo(double, double, double, double) override {}
    void ClosePath() override {}
    void StrokePath() override {}
    void FillPath() override {}
    void FillStrokePath() override {}
    void DrawGraphic(const TPDFBitmap& graphic, double, double, double, double, double,
                     double) override
    {
        // Touch the pixels, so reading past a picture's rows shows up under the sanitizers.
        (void)graphic.Data();
    }
};

// The drawer's view of a content stream: a picture on the unit square scaled to 100 pixels,
// in a fresh graphics state without resources.
class TImageContext final : public TPDFDrawContext
{
public:
    explicit TImageContext(TPDFGenericCanvas& canvas) : FCanvas(canvas) {}

    TPDFGraphicsState& State() noexcept override { return FState; }
    const TPDFMatrix& CTM() const noexcept override { return FCTM; }
    TPDFGenericCanvas* Canvas() const noexcept override { return &FCanvas; }
    TPDFDictionary* Resources() const noexcept override { return nullptr; }
    TPDFStructure* Store() const noexcept override { return nullptr; }
    TPDFColorSpaceCache& ColorSpaces() noexcept override { return FColorSpaces; }
    TPDFSimpleColorManager& ColorManager() noexcept override { return FColorManager; }
    bool Visible() const noexcept override { return true; }
    double PictureSampling() const noexcept override { return 1.0; }
    void ApplyPen() override {}
    void ApplyBrush(int) override {}
    void DrawGlyphProcedure(TPDFDictionary*, const std::string&, const TPDFMatrix&) override {}

private:
    TPDFGenericCanvas& FCanvas;
    TPDFMatrix FCTM = SetMatrix(100, 0, 0, 100, 0, 0);
    TPDFGraphicsState FState;
    TPDFSimpleColorManager FColorManager;
    TPDFColorSpaceCache FColorSpaces{FColorManager};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    TPDFStructure store;
    TNullCanvas canvas;
    TImageContext context(canvas);
    TPDFImageRenderer images;
    const std::size_t split = input.find("\nstream\n");
    if (split != std::string_view::npos) {
        TPDFObject* parsed = store.ParseObject(input.substr(0, split));
        if (parsed == nullptr || parsed->AsDictionary() == nullptr)
            return 0;
        TPDFStream* stream =
            store.NewStream(parsed->AsDictionary(), std::string(input.substr(split + 8)));
        images.DrawImageXObject(context, *stream, nullptr);
    } else {
        std::size_t position = 0;
        images.DrawInlineImage(context, input, position);
    }
    return 0;
}
