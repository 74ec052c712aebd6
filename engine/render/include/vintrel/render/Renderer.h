// The content-stream interpreter (ISO 32000-1 8, 9.3, 14.6) and page setup of one page render.
#pragma once

#include "vintrel/render/Color.h"
#include "vintrel/render/ColorManager.h"
#include "vintrel/render/ColorSpace.h"
#include "vintrel/render/DrawContext.h"
#include "vintrel/render/GDIPlusSettings.h"
#include "vintrel/render/GenericCanvas.h"
#include "vintrel/render/PDFBitmap.h"
#include "vintrel/render/PDFMatrix.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vintrel {

class TPDFDictionary;
class TPDFIndRef;
class TPDFObject;
class TPDFStream;
class TPDFStructure;
class TPDFGlyphMaskCache;
class TPDFOptionalContent;

// Nested content (forms, Type 3 glyphs, appearance streams) deeper than this is refused.
inline constexpr int MaxContentNesting = 32;
// q beyond this depth (and the matching Q) are ignored: no sound page nests this deep.
inline constexpr int MaxGraphicsStateDepth = 4096;

// Interprets the content of one page render. Its live state (matrix, graphics state, canvas,
// resources) is its own: text showing and image drawing see it through the drawing context the
// renderer hands them, never through the renderer.
class TPDFRenderer final : private TPDFDrawContext
{
public:
    TPDFRenderer();
    ~TPDFRenderer() override;
    TPDFRenderer(const TPDFRenderer&) = delete;
    TPDFRenderer& operator=(const TPDFRenderer&) = delete;

    // Inputs.
    TGDIPlusSettings GDIPlusSettings;
    // The device's resolution: a zero-width line is one device pixel wide.
    double DPI = 72;
    TPDFDictionary* PageDictionary = nullptr;
    // The document catalog, for its optional content configuration (/OCProperties); none
    // shows every optional content group.
    TPDFDictionary* Catalog = nullptr;
    TPDFTextShower* TextShower = nullptr;
    TPDFImageDrawer* ImageDrawer = nullptr;
    // Operators left for this render: nested forms drawn many times over multiply work without
    // bound, so the page stops with an error after this many (real pages use a few million).
    std::int64_t OperatorBudget = 30'000'000;

    // Page geometry. The raster size of the page at the resolution (rotation applied). Pages
    // whose raster would hold more pixels than `maxArea` or have a side beyond TPDFBitmap::MaxSide
    // throw EPDFSurfaceError from CheckRasterSize.
    static void PageRasterSize(TPDFDictionary* page, double dpi, std::int64_t& width,
                               std::int64_t& height);
    static void CheckRasterSize(std::int64_t width, std::int64_t height, std::int64_t maxArea);
    // The raster pixels of `points` at `dpi`: the nearest whole number (halves to even), plus
    // one when it still falls short; at least 1.
    static std::int64_t RasterSide(double points, double dpi);
    // The resolution used for `dpi`: itself when finite and positive, else 1.
    static double SaneDPI(double dpi) noexcept { return std::isfinite(dpi) && dpi > 0 ? dpi : 1.0; }
    // The size of the page at the resolution for vector devices in pixels: each side the
    // nearest whole number of pixels, without the raster's extra pixel.
    static void PageVectorSize(TPDFDictionary* page, double dpi, std::int64_t& width,
                                 std::int64_t& height);
    // The page box (crop box within media box) in user space.
    static void PageBox(TPDFDictionary* page, double& x0, double& y0, double& x1, double& y1);
    // The matrix from the page's user space to a device `deviceHeight` pixels high at `dpi`,
    // y down, the page's rotation applied: the device matrix of rasters and vector devices.
    static TPDFMatrix PageToDeviceMatrix(TPDFDictionary* page, double dpi, int deviceHeight);

    // Draws the page on `canvas`, a device of `width` x `height` pixels on which the page's user
    // space lands through `pageToDevice` (PageToDeviceMatrix, or the identity for a device that
    // works in page space). What the interpreter prepares is asked of the canvas.
    void RenderPageOn(TPDFGenericCanvas& canvas, const TPDFMatrix& pageToDevice, int width,
                      int height);

    // Interprets one content stream onto the canvas. `source` is a page dictionary, a stream
    // (form or appearance; `reference` is how it was reached) or, with `contentText`, a Type 3
    // font whose glyph procedure is that text.
    void RenderContent(TPDFGenericCanvas& canvas, TPDFObject* source,
                       const std::string* contentText, const TPDFIndRef* reference);

    // Results of the last render: the first error met (empty when none) and the size of the
    // device it drew on.
    const std::string& ErrorText() const noexcept { return FErrorText; }
    int DeviceWidth() const noexcept { return FDeviceWidth; }
    int DeviceHeight() const noexcept { return FDeviceHeight; }

    // The value of a key from the dictionary or its /Parent chain (references resolved).
    static TPDFObject* FindInheritedValue(TPDFDictionary* dictionary, std::string_view key);

private:
    // The drawing context.
    TPDFGraphicsState& State() noexcept override { return FState; }
    const TPDFMatrix& CTM() const noexcept override { return FCTM; }
    TPDFGenericCanvas* Canvas() const noexcept override { return FCanvas; }
    TPDFDictionary* Resources() const noexcept override { return FResources; }
    TPDFStructure* Store() const noexcept override { return FStore; }
    TPDFColorSpaceCache& ColorSpaces() noexcept override { return FColorSpaces; }
    TPDFSimpleColorManager& ColorManager() noexcept override { return FColorManager; }
    bool Visible() const noexcept override { return FVisible; }
    double PictureSampling() const noexcept override { return FPictureSampling; }
    void ApplyPen() override;
    void ApplyBrush(int fillRule) override;
    void DrawGlyphProcedure(TPDFDictionary* font, const std::string& procedure,
                            const TPDFMatrix& glyphToDevice) override;

    void SaveState();
    void RestoreState(bool reselectFont);
    TPDFObject* ResolveObject(TPDFObject* object);
    // Whether content marked with the optional content group or membership dictionary `oc`
    // is shown (ISO 32000-1 8.11); anything else shows.
    bool IsOptionalContentVisible(TPDFObject* oc);
    // Hands the state's blend mode and soft mask to the canvas.
    void SyncTransparency();
    // After a change of the CTM: tells a canvas that keeps the matrix itself.
    void SyncCanvasMatrix()
    {
        if (FCanvas != nullptr)
            FCanvas->SetCurrentMatrix(FCTM);
    }

    struct TRun;
    void ExecuteOperator(TRun& run, std::string_view op);
    void Paint(TRun& run, bool stroke, bool fill, int rule, bool close);
    void SetColorOperator(TRun& run, bool stroke, TPDFColorSpace* space);
    // Shadings and patterns (RendererPattern.cpp).
    void SetPatternColor(TRun& run, bool stroke, TPDFColorSpace& space);
    void ResolvePatternPaint(bool stroke);
    std::shared_ptr<const TPDFPaint> MakePatternPaint(const TPDFPatternColor& color);
    std::shared_ptr<const TPDFPaint>
    MakeTilingPaint(TPDFStream& pattern, const TPDFPatternColor& color, const TPDFMatrix& toDevice);
    void PaintShading(TRun& run);
    void ApplyExtGState(std::string_view name);
    void DrawXObject(TRun& run, std::string_view name);
    // Transparency: gs /BM and /SMask; a form XObject drawn as a transparency group.
    void ApplyBlendMode(TPDFObject* value);
    void ApplySoftMask(TPDFObject* value);
    std::shared_ptr<const TPDFSoftMaskImage> MakeSoftMask(TPDFDictionary& mask);
    void DrawGroupForm(TRun& run, TPDFStream& form, const TPDFIndRef* reference);
    void DrawInlineImage(TRun& run);
    void BeginMarkedContent(TRun& run, bool withProperties);
    // The content to interpret: a view of `contentText`, of the form cache or of `own`.
    std::string_view ContentText(TPDFObject* source, const std::string* contentText,
                                 const TPDFIndRef* reference, std::string& own);
    void DrawAnnotations(TPDFDictionary* page);
    void DrawAnnotation(TPDFDictionary* annotation, TPDFDictionary* pageResources);
    // Markup annotations without an appearance stream, drawn from their own entries within
    // their rectangle.
    void DrawAnnotationWithoutAppearance(TPDFDictionary* annotation, TPDFDictionary* pageResources,
                                         double left, double bottom, double right, double top);
    // Intersects the clip with the user-space rectangle (through the CTM).
    void ClipToRectangle(TPDFGenericCanvas& canvas, double left, double bottom, double right,
                         double top, int rule);

    // Live state of the content being interpreted.
    TPDFStructure* FStore = nullptr;
    TPDFGenericCanvas* FCanvas = nullptr;
    TPDFMatrix FCTM;
    // The page's device matrix, where each annotation starts.
    TPDFMatrix FBaseCTM;
    TPDFGraphicsState FState;
    TPDFDictionary* FResources = nullptr;
    // The resources of content that has none of its own (forms, glyph procedures, appearances).
    TPDFDictionary* FDefaultResources = nullptr;
    bool FVisible = true;
    // The next run starts from FInheritedState rather than from a fresh state.
    bool FInheritState = false;
    TPDFGraphicsState FInheritedState;
    TPDFSimpleColorManager FColorManager;
    TPDFColorSpaceCache FColorSpaces;
    int FDeviceWidth = 0;
    int FDeviceHeight = 0;
    std::string FErrorText;

    double FPictureSampling = 1.0;
    std::vector<TPDFGraphicsState> FStateStack;
    int FStateDepth = 0;
    // Each run restores only the states it saved itself.
    int FStateFloor = 0;
    int FIgnoredSaves = 0;
    int FNesting = 0;
    std::unordered_set<std::int32_t> FActiveStreams;
    // Decoded form content of this render, so a form drawn many times is decoded once; the
    // total is bounded, forms beyond it are decoded at each use.
    std::unordered_map<const TPDFStream*, std::string> FFormContent;
    std::size_t FFormContentBytes = 0;
    bool FFirstErrorKept = false;
    std::unique_ptr<TPDFOptionalContent> FOptionalContent;
    // Soft masks made for this render, by mask dictionary and the device matrix they were
    // made under, so a mask set again (each text run, each object) is drawn once.
    struct TSoftMaskEntry
    {
        const TPDFDictionary* Dictionary;
        TPDFMatrix CTM;
        std::shared_ptr<const TPDFSoftMaskImage> Mask;
    };
    std::vector<TSoftMaskEntry> FSoftMasks;
    // The CTM when the current content stream began: pattern matrices start from it.
    TPDFMatrix FPatternBase;
    // The next run ignores colour operators (the cell of an uncoloured pattern).
    bool FLockNextRunColors = false;
    struct TPatternCache;
    std::shared_ptr<TPatternCache> FPatternCache;
};

} // namespace vintrel
