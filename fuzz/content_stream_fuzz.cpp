// One content stream through the interpreter, with resources that reach forms, ExtGState,
// colour spaces, transparency groups, soft masks and optional content, onto a canvas that only
// counts (soft masks themselves are drawn on small rasters).
#include "vintrel/reader/PDFObject.h"
#include "vintrel/render/Renderer.h"

#include <cstdint>
#include <string>
#include <unordered_map>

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
    "<< /ExtGState << /G << /LW 2 /CA 0.5 /ca 3 /Font [1 0 R 12] >>"
    " /SM << /SMask << /S /Luminosity /G 11 0 R /BC [0.5] /TR << /FunctionType 2 /Domain [0 1]"
    " /C0 [1] /C1 [0] /N 1 >> >> /BM [/Bogus /Multiply] /AIS false >>"
    " /SA << /SMask << /S /Alpha /G 10 0 R >> /BM /Hue /ca 0.5 >>"
    " /SR << /SMask << /S /Alpha /G 14 0 R >> >> /SN << /SMask /None /BM /Normal >> >>"
    " /XObject << /Fm 10 0 R /Fo 13 0 R >>"
    " /ColorSpace << /CS0 [/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1]"
    " /C0 [0 0 0 0] /C1 [1 0 0 0] /N 1 >>] /CS1 [/Lab << /WhitePoint [0.95 1 1.09] >>]"
    " /CS2 [/Indexed /DeviceRGB 1 <FF000000FF00>] >>"
    " /Properties << /OC << /Usage << /View << /ViewState /OFF >> >> >>"
    " /M << /Type /OCMD /OCGs [12 0 R] /VE [/Or [/Not 12 0 R] [/And 12 0 R]] >> >> >>";

// Indirect objects the resources refer to: a transparency group, the group of a luminosity
// mask (which draws the group), an optional content group, a form in it, and a mask group that
// sets its own mask.
struct TObjectText
{
    std::int32_t Number;
    const char* Dictionary;
    const char* Content;
};
const TObjectText Objects[] = {
    {10, "<< /Subtype /Form /BBox [0 0 50 50] /Group << /S /Transparency /I true /K true >> >>",
     "0 0 1 rg 0 0 10 10 re f /SN gs 5 5 20 20 re f"},
    {11, "<< /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency /CS /DeviceGray >> >>",
     "0.7 g 0 0 50 50 re f /Fm Do"},
    {12, "<< /Type /OCG /Name (Layer) >>", nullptr},
    {13, "<< /Subtype /Form /BBox [0 0 10 10] /OC 12 0 R >>", "0 0 5 5 re f"},
    {14, "<< /Subtype /Form /BBox [0 0 10 10] >>", "/SR gs 0 0 5 5 re f"},
};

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
    std::unordered_map<std::int32_t, TPDFObject*> objects;
    for (const TObjectText& object : Objects) {
        TPDFObject* dictionary = store.ParseObject(object.Dictionary);
        objects[object.Number] =
            object.Content == nullptr
                ? dictionary
                : store.NewStream(dictionary->AsDictionary(), std::string(object.Content));
    }
    store.OnResolveReference = [&objects](TPDFStructure*, std::int32_t number, std::int32_t) {
        const auto found = objects.find(number);
        return found != objects.end() ? found->second : nullptr;
    };
    TPDFRenderer renderer;
    renderer.DPI = 72;
    // Soft masks are drawn on a raster of the page's size.
    renderer.DeviceWidth = 200;
    renderer.DeviceHeight = 200;
    renderer.Catalog =
        store.ParseObject("<< /OCProperties << /OCGs [12 0 R] /D << /OFF [12 0 R] >> >> >>")
            ->AsDictionary();
    TCountingCanvas canvas;
    renderer.RenderContent(canvas, page, nullptr, nullptr);
    return 0;
}
