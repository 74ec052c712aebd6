// One content stream through the interpreter, with resources that reach forms, ExtGState,
// colour spaces and optional content, onto a canvas that only counts.
#include "vintrel/reader/PDFObject.h"
#include "vintrel/render/Renderer.h"

#include <cstdint>
#include <string>

namespace {

class TCountingCanvas final : public vintrel::TPDFGenericCanvas
{
public:
    void NewPath() override { ++Calls; }
    void MoveTo(double, double) override { ++Calls; }
    void LineTo(double, double) override { ++Calls; }
    void CurveTo(double, double, double, double, double, double) override { ++Calls; }
    void QuadTo(double, double, double, double) override { ++Calls; }
    void ClosePath() override { ++Calls; }
    void StrokePath() override { ++Calls; }
    void FillPath() override { ++Calls; }
    void FillStrokePath() override { ++Calls; }
    void DrawGraphic(const vintrel::TPDFBitmap&, double, double, double, double, double,
                     double) override
    {
        ++Calls;
    }
    std::uint64_t Calls = 0;
};

const char* const Resources =
    "<< /ExtGState << /G << /LW 2 /CA 0.5 /ca 3 /Font [1 0 R 12] >> >>"
    " /ColorSpace << /CS0 [/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1]"
    " /C0 [0 0 0 0] /C1 [1 0 0 0] /N 1 >>] /CS1 [/Lab << /WhitePoint [0.95 1 1.09] >>]"
    " /CS2 [/Indexed /DeviceRGB 1 <FF000000FF00>] >>"
    " /Properties << /OC << /Usage << /View << /ViewState /OFF >> >> >> >> >>";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vintrel;
    TPDFStructure store;
    TPDFDictionary* page =
        store.ParseObject("<< /Type /Page /MediaBox [0 0 200 200] >>")->AsDictionary();
    page->SetValue("Resources", store.ParseObject(Resources));
    page->SetValue(
        "Contents",
        store.NewStream(std::string_view(reinterpret_cast<const char*>(data), size), false));
    TPDFRenderer renderer;
    renderer.DPI = 72;
    TCountingCanvas canvas;
    renderer.RenderContent(canvas, page, nullptr, nullptr);
    return 0;
}
