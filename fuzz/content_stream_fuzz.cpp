// One content stream through the interpreter, with resources that reach forms, ExtGState,
// colour spaces, transparency groups, soft masks, optional content, shadings of every type and
// patterns, onto a canvas that only counts (soft masks and pattern tiles themselves are drawn on
// small rasters). The tiling pattern's cell is the input again, so the input also runs inside a
// tile, and a cell that paints with its own pattern is reached.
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
    // Paints are made (shadings, tiles drawn on a real surface) but only counted here.
    bool SupportsPaints() const noexcept override { return true; }
    void PaintEverywhere(const vintrel::TPDFPaint&, double) override { ++Calls; }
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
    " /M << /Type /OCMD /OCGs [12 0 R] /VE [/Or [/Not 12 0 R] [/And 12 0 R]] >> >>"
    " /Shading << /S1 << /ShadingType 1 /ColorSpace /DeviceRGB /Domain [0 1 0 1]"
    " /Matrix [50 0 0 50 0 0] /Function 22 0 R >>"
    " /S2 << /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [0 0 100 20] /Extend [true false]"
    " /Function [<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 2 >>"
    " << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>"
    " << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0] /N 1 >>"
    " << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0] /N 1 >>] /BBox [0 0 80 80] >>"
    " /S3 << /ShadingType 3 /ColorSpace /CS0 /Coords [50 50 5 60 60 40] /Extend [false true]"
    " /Domain [0 1] /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >>"
    " /S4 23 0 R /S5 24 0 R /S6 25 0 R /S7 26 0 R >>"
    " /Pattern << /P1 20 0 R /P2 << /PatternType 2 /Matrix [2 0 0 2 10 10] /Shading"
    " << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 10 0] /Background [0.5]"
    " /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >> >>"
    " /P3 21 0 R >> >>";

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
    // Object 20, the coloured tiling pattern, takes the input as its cell (see below).
    {21, "<< /PatternType 1 /PaintType 2 /TilingType 2 /BBox [-5 -5 30 30] /XStep 20 /YStep 20"
         " /Resources << >> >>",
     "0 0 10 10 re f 1 0 0 rg 5 5 m 25 25 l S"},
    {22, "<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] >>", "{ 2 copy mul }"},
};

// Mesh shadings 23 to 26 (types 4 to 7) over the same data: 8-bit flags, coordinates and one
// 8-bit component (through a function for the free-form mesh).
const char* const Meshes[] = {
    "<< /ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8"
    " /BitsPerFlag 8 /Decode [0 255 0 255 0 1]"
    " /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >>",
    "<< /ShadingType 5 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8"
    " /VerticesPerRow 3 /Decode [0 255 0 255 0 1] >>",
    "<< /ShadingType 6 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8"
    " /BitsPerFlag 8 /Decode [0 255 0 255 0 1] >>",
    "<< /ShadingType 7 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8"
    " /BitsPerFlag 8 /Decode [0 255 0 255 0 1] >>",
};
const char MeshData[] = "\x00\x00\x00\x10\x00\x64\x00\x80\x00\x00\x64\xff\x01\x64\x64\x40"
                        "\x02\x30\x30\x20\x00\x0a\x0a\x10\x0a\x20\x0a\x30\x0a\x40\x20"
                        "\x40\x30\x40\x40\x30\x40\x20\x40\x10\x20\x10\x10\x10\x80\xff"
                        "\x01\x50\x50\x60\x60\x70\x70\x80\x80\x90\x90\xa0\xa0\x10\x20";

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
    for (int i = 0; i < 4; ++i)
        objects[23 + i] = store.NewStream(store.ParseObject(Meshes[i])->AsDictionary(),
                                          std::string(MeshData, sizeof MeshData - 1));
    // Object 27 is the page's resources, which the pattern cell uses too.
    objects[20] = store.NewStream(
        store
            .ParseObject("<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20]"
                         " /XStep 15 /YStep 25 /Matrix [1 0.5 0 1 0 0] /Resources 27 0 R >>")
            ->AsDictionary(),
        std::string(reinterpret_cast<const char*>(data), size));
    objects[27] = page->GetValue("Resources", false);
    store.OnResolveReference = [&objects](TPDFStructure*, std::int32_t number, std::int32_t) {
        const auto found = objects.find(number);
        return found != objects.end() ? found->second : nullptr;
    };
    TPDFRenderer renderer;
    renderer.DPI = 72;
    renderer.PageDictionary = page;
    renderer.Catalog =
        store.ParseObject("<< /OCProperties << /OCGs [12 0 R] /D << /OFF [12 0 R] >> >> >>")
            ->AsDictionary();
    TCountingCanvas canvas;
    // A device of the page's size in page space: soft masks are drawn on a raster that large.
    renderer.RenderPageOn(canvas, TPDFMatrix(), 200, 200);
    return 0;
}
