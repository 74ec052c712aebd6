// What text showing and image drawing see of the interpreter while a content stream runs: the
// graphics state, the drawing context the renderer hands them, and the two interfaces the font
// and image libraries implement. The interpreter itself (Renderer.h) stays out of their sight.
#pragma once

#include "vintrel/render/Color.h"
#include "vintrel/render/GenericCanvas.h"
#include "vintrel/render/PDFMatrix.h"

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vintrel {

class TPDFColorSpace;
class TPDFColorSpaceCache;
class TPDFDictionary;
class TPDFIndRef;
class TPDFObject;
class TPDFPaint;
class TPDFSimpleColorManager;
class TPDFStream;
class TPDFStructure;

// A pattern colour set by scn or SCN: the pattern, how it was reached, the space its matrix
// starts from (the content stream's own) and, for an uncoloured pattern, the colour. The paint
// is made at the first paint that needs it.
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
    // Transparency: gs /BM and /SMask. The mask is made in device space when gs sets it,
    // shared by the states saved since.
    TPDFBlendMode BlendMode = TPDFBlendMode::Normal;
    std::shared_ptr<const TPDFSoftMaskImage> SoftMask;
    double DashPhase = 0;
    // Shared between saved states (q copies the state; d replaces the array): none is solid.
    std::shared_ptr<const std::vector<double>> DashArray;
};

// The interpreter as text showing and image drawing use it during a content stream: the state
// they read (and the text matrix they advance), where they draw, what they look up, and the few
// actions that belong to the interpreter. The renderer implements it; outside a run there is
// no canvas.
class TPDFDrawContext
{
public:
    virtual ~TPDFDrawContext() = default;

    virtual TPDFGraphicsState& State() noexcept = 0;
    // User space to device space.
    virtual const TPDFMatrix& CTM() const noexcept = 0;
    TPDFPoint MapPoint(double x, double y) const noexcept { return TransformPoint(CTM(), x, y); }
    virtual TPDFGenericCanvas* Canvas() const noexcept = 0;
    // Resources of the content being interpreted, and the store its objects belong to (for
    // references written as text, such as an ExtGState's font).
    virtual TPDFDictionary* Resources() const noexcept = 0;
    virtual TPDFStructure* Store() const noexcept = 0;
    // The render's parsed colour spaces and the colour manager they convert through.
    virtual TPDFColorSpaceCache& ColorSpaces() noexcept = 0;
    virtual TPDFSimpleColorManager& ColorManager() noexcept = 0;
    // False inside optional content that is off: nothing is painted there.
    virtual bool Visible() const noexcept = 0;
    // Samples per device pixel each way that pictures are decoded for, as the page's canvas
    // asked (TPDFGenericCanvas::PictureSampling).
    virtual double PictureSampling() const noexcept = 0;
    // The state's pen and brush, applied to the canvas. They settle pattern colours: a pattern
    // that cannot be painted sets the state's StrokeSkip or FillSkip.
    virtual void ApplyPen() = 0;
    virtual void ApplyBrush(int fillRule) = 0;
    // Runs the glyph procedure `procedure` of the Type 3 font `font` with `glyphToDevice` as
    // its matrix. The glyph starts from the current state and leaves it as it was; a procedure
    // beginning with d1 paints its strokes and fills in the colour the render mode paints the
    // text with.
    virtual void DrawGlyphProcedure(TPDFDictionary* font, const std::string& procedure,
                                    const TPDFMatrix& glyphToDevice) = 0;
};

// Text showing and font selection; the font machinery implements it.
class TPDFTextShower
{
public:
    virtual ~TPDFTextShower() = default;
    // Makes the font named by the state's FontResourceName current (Tf, and after Q).
    virtual void SelectStateFont(TPDFDrawContext& context) = 0;
    // Tj, TJ, ' and ": the operands are the strings and numbers in the order written.
    virtual void ShowText(TPDFDrawContext& context, std::span<const std::string_view> operands) = 0;
    // BT and ET: text shown in a clipping render mode clips at ET.
    virtual void BeginText(TPDFDrawContext& /*context*/) {}
    virtual void EndText(TPDFDrawContext& /*context*/) {}
};

// Image XObjects and inline images; the image decoders implement it.
class TPDFImageDrawer
{
public:
    virtual ~TPDFImageDrawer() = default;
    virtual void DrawImageXObject(TPDFDrawContext& context, TPDFStream& image,
                                  const TPDFIndRef* reference) = 0;
    // Reads the inline image at `position` (just after BI) and moves `position` past EI.
    // Returns false when no inline image could be read there.
    virtual bool DrawInlineImage(TPDFDrawContext& context, std::string_view content,
                                 std::size_t& position) = 0;
};

} // namespace vintrel
