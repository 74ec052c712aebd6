// The content-stream interpreter (ISO 32000-1 8, 9.3, 14.6) and page setup of one page render.
#pragma once

#include "vintrel/render/Color.h"
#include "vintrel/render/ColorManager.h"
#include "vintrel/render/ColorSpace.h"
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
class TPDFRenderer;
class TPDFGlyphMaskCache;
class TPDFOptionalContent;

// Nested content (forms, Type 3 glyphs, appearance streams) deeper than this is refused.
inline constexpr int MaxContentNesting = 32;
// q beyond this depth (and the matching Q) are ignored: no sound page nests this deep.
inline constexpr int MaxGraphicsStateDepth = 4096;

class TPDFPaint;

// A pattern colour set by scn or SCN (ISO 32000-1 8.7.3): the pattern, how it was reached, the
// space its matrix starts from (the content stream's own) and, for an uncoloured pattern, the
// colour. The paint is made at the first paint that needs it.
struct TPDFPatternColor
{
    TPDFObject* Pattern = nullptr;
    const TPDFIndRef* Reference = nullptr;
    TPDFMatrix Base;
    TColor Color = 0;
    bool Tried = false;
    std::shared_ptr<const TPDFPaint> Paint;
};

struct TPDFGraphicsState
{
    double CurrentX = 110;
    double CurrentY = 700;
    TColor FillColor = 0;
    TPDFDeviceColor FillDevice;
    TColor StrokeColor = 0;
    TPDFDeviceColor StrokeDevice;
    TPDFColorSpace* FillColorSpace = nullptr;
    TPDFColorSpace* StrokeColorSpace = nullptr;
    // Paints with this colour are skipped: a pattern that cannot be painted, or a /None colorant.
    bool FillSkip = false;
    bool StrokeSkip = false;
    TPDFPatternColor FillPattern;
    TPDFPatternColor StrokePattern;
    double LineWidth = 1.0;
    int LineCap = 0;
    int LineJoin = 0;
    double MiterLimit = 10.0;
    TPDFMatrix CTM;
    TPDFMatrix TextMatrix;
    TPDFMatrix TextLineMatrix;
    double HorizontalScaling = 100.0;
    double FontSize = 12.0;
    std::string FontResourceName;
    double Leading = 0;
    double CharSpacing = 0;
    double WordSpacing = 0;
    double TextRise = 0;
    int RenderMode = 0;
    double StrokeAlpha = 1.0;
    double FillAlpha = 1.0;
    TPDFClipHandle ClipState;
    // Transparency (ISO 32000-1 11.6.3): gs /BM and /SMask. The mask is made in device space
    // when gs sets it, shared by the states saved since.
    TPDFBlendMode BlendMode = TPDFBlendMode::Normal;
    std::shared_ptr<const TPDFSoftMaskImage> SoftMask;
    double DashPhase = 0;
    // Shared between saved states (q copies the state; d replaces the array): none is solid.
    std::shared_ptr<const std::vector<double>> DashArray;
};

// Text showing and font selection; the font machinery implements it.
class TPDFTextShower
{
public:
    virtual ~TPDFTextShower() = default;
    // Makes the font named by the state's FontResourceName current (Tf, and after Q).
    virtual void SelectStateFont(TPDFRenderer& renderer) = 0;
    // Tj, TJ, ' and ": the operands are the strings and numbers in the order written.
    virtual void ShowText(TPDFRenderer& renderer, std::span<const std::string_view> operands) = 0;
    // BT and ET: text shown in a clipping render mode clips at ET (ISO 32000-1 9.3.6).
    virtual void BeginText(TPDFRenderer& /*renderer*/) {}
    virtual void EndText(TPDFRenderer& /*renderer*/) {}
};

// Image XObjects and inline images; the image decoders implement it.
class TPDFImageDrawer
{
public:
    virtual ~TPDFImageDrawer() = default;
    virtual void DrawImageXObject(TPDFRenderer& renderer, TPDFStream& image,
                                  const TPDFIndRef* reference) = 0;
    // Reads the inline image at `position` (just after BI) and moves `position` past EI.
    // Returns false when no inline image could be read there.
    virtual bool DrawInlineImage(TPDFRenderer& renderer, std::string_view content,
                                 std::size_t& position) = 0;
};

class TPDFRenderer
{
public:
    TPDFRenderer();
    ~TPDFRenderer();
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
    void DrawAnnotations(TPDFDictionary* page);

    // Results.
    int DeviceWidth = 0;
    int DeviceHeight = 0;
    std::string ErrorText;

    // Live state, read and written by text showing and image drawing.
    TPDFStructure* Store = nullptr;
    TPDFGenericCanvas* Canvas = nullptr;
    TPDFMatrix CTM;
    TPDFMatrix BaseCTM;
    TPDFGraphicsState State;
    TPDFDictionary* Resources = nullptr;
    TPDFDictionary* DefaultResources = nullptr;
    bool Visible = true;
    bool InheritState = false;
    TPDFGraphicsState InheritedState;
    TPDFSimpleColorManager ColorManager;
    TPDFColorSpaceCache ColorSpaces;

    TPDFPoint MapPoint(double x, double y) const noexcept { return TransformPoint(CTM, x, y); }
    // The pen and brush of the painting operators, applied to the canvas.
    void ApplyPen();
    void ApplyBrush(int fillRule);
    void SaveState();
    void RestoreState(bool reselectFont);
    // The value of a key from the dictionary or its /Parent chain (references resolved).
    static TPDFObject* FindInheritedValue(TPDFDictionary* dictionary, std::string_view key);
    TPDFObject* ResolveObject(TPDFObject* object);
    // Whether content marked with the optional content group or membership dictionary `oc`
    // is shown (ISO 32000-1 8.11); anything else shows.
    bool IsOptionalContentVisible(TPDFObject* oc);
    // Hands the state's blend mode and soft mask to the canvas.
    void SyncTransparency();
    // After a change of the CTM: tells a canvas that keeps the matrix itself.
    void SyncCanvasMatrix()
    {
        if (Canvas != nullptr)
            Canvas->SetCurrentMatrix(CTM);
    }
    // Samples per device pixel each way that pictures are decoded for, as the page's canvas
    // asked (TPDFGenericCanvas::PictureSampling).
    double PictureSampling() const noexcept { return FPictureSampling; }

private:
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
    void DrawAnnotation(TPDFDictionary* annotation, TPDFDictionary* pageResources);
    // Markup annotations without an appearance stream, drawn from their own entries within
    // their rectangle.
    void DrawAnnotationWithoutAppearance(TPDFDictionary* annotation, TPDFDictionary* pageResources,
                                         double left, double bottom, double right, double top);
    // Intersects the clip with the user-space rectangle (through the CTM).
    void ClipToRectangle(TPDFGenericCanvas& canvas, double left, double bottom, double right,
                         double top, int rule);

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
