// The PostScript writer of EPS output: a canvas that writes what it is given as the lines of a
// single-page Encapsulated PostScript file in PDF user space (1 unit = 1/72 inch).
//
// The interpreter keeps its own CTM (page space, y up) and tells the writer every change of it
// through SetDeviceMatrix, which writes the concatenation as a "[ ... ] cm" line inside the
// "q"/"Q" levels that SaveClip and RestoreClip write. Points reach the canvas in page space and
// are written through the inverse of the matrix that the PostScript already holds, so the file
// stays right even where a transformation reached only one of the two.
#pragma once

#include "VectorCanvas.h"

#include <vintrel/output/OutputBudget.h>
#include <vintrel/render/Color.h>
#include <vintrel/render/GenericCanvas.h>
#include <vintrel/render/GenericShape.h>
#include <vintrel/render/PDFMatrix.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vintrel {

class TPDFBitmap;

class TPDFEPSExport final : public TVectorCanvas
{
public:
    TPDFEPSExport();
    ~TPDFEPSExport() override;

    // The output: one text per line, without line ends.
    std::vector<std::string> Lines;
    // The distinct custom colours ("findcmykcustomcolor" texts), each as its CMYK values and
    // name string.
    std::vector<std::string> CustomColors;

    // Starts a file whose bounding box is the page box (x0, y0)-(x1, y1) in points.
    void BeginDocument(double x0, double y0, double x1, double y1);
    // The device the interpreter draws on for that box: page space itself, one pixel a point
    // (soft masks and group bounds are measured so), from the origin to the box's far corner.
    static void DeviceSize(double x0, double y0, double x1, double y1, int& width, int& height);
    // Closes open levels, adds the custom colour comments and "%%EOF".
    void FinishDocument();
    // Every line followed by CR LF.
    void SaveToStream(std::string& out) const;

    // State and path writers; coordinates and widths in the current PostScript user space.
    void WriteSave();
    void WriteRestore();
    // False (and nothing written) when the result would be singular; an identity is skipped.
    bool WriteMatrix(double a, double b, double c, double d, double e, double f);
    void WriteLineWidth(double width);
    void WriteLineCap(int cap);
    void WriteLineJoin(int join);
    void WriteMiterLimit(double limit);
    void WriteNewPath();
    void WriteMoveTo(double x, double y);
    void WriteLineTo(double x, double y);
    void WriteCurveTo(double x1, double y1, double x2, double y2, double x3, double y3);
    void WriteClosePath();
    void WriteFill(bool evenOdd);
    void WriteStroke();
    void WriteClip(bool evenOdd);
    // A PostScript colour text ("0.5 setgray", "... findcmykcustomcolor 1 setcustomcolor").
    void WriteColor(std::string_view text);
    // Draws `image` (and through `mask`, an A8 or ARGB32 coverage of its own size, when given)
    // on the unit square of the current user space; the data of one label is written once.
    // A mask is dithered at twice its resolution, or kept sample for sample when `sharpMask`
    // (a mask of whole pixels, 0 or 255).
    void WriteImage(const TPDFBitmap& image, const TPDFBitmap* mask, std::string_view label,
                    bool sharpMask = false);

    // The interpreter's CTM (user space to page space): concatenates what the PostScript
    // lacks. A singular matrix is not written; points then collapse as the interpreter's do.
    void SetCurrentMatrix(const TPDFMatrix& ctm) override;
    // Colours by model: written as PostScript colour operators (spot colours as custom
    // colours); a colour without a model falls back to the TColor.
    bool WantsDeviceColors() const noexcept override { return true; }
    void SetFillDeviceColor(const TPDFDeviceColor& color) override;
    void SetStrokeDeviceColor(const TPDFDeviceColor& color) override;
    // Colour texts of the next fills and strokes; empty falls back to the TColor.
    void SetFillColorText(std::string_view text) { FFillText.assign(text); }
    void SetStrokeColorText(std::string_view text) { FStrokeText.assign(text); }
    // EPS is printed or scaled later: pictures keep their samples up to 600 per inch of their
    // drawn size instead of being reduced to one per point.
    double PictureSampling() const noexcept override { return PictureResolution / 72.0; }
    static constexpr double PictureResolution = 600.0;
    // The "q" levels a content stream left open are closed with it, so that what it
    // concatenated does not reach the content around it.
    bool ClosesLevelsAtStreamEnd() const noexcept override { return true; }
    // The output budget counts lines and bytes (the prolog and the end included). Past it the
    // lines are dropped and OutputBudgetSpent() tells; the page must then fail with this.
    std::string OutputBudgetMessage() const { return Meter().Message("EPS"); }
    // The q/Q depth written so far (for tests and checks).
    int Depth() const noexcept { return static_cast<int>(FLevels.size()) - 1; }

    // The canvas operations; points in page space.
    void NewPath() override;
    void MoveTo(double x, double y) override;
    void LineTo(double x, double y) override;
    void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override;
    void QuadTo(double x1, double y1, double x2, double y2) override;
    void ClosePath() override;
    void StrokePath() override;
    void FillPath() override;
    void FillStrokePath() override;
    void DrawGraphic(const TPDFBitmap& graphic, double x1, double y1, double x2, double y2,
                     double x3, double y3) override;
    void DrawMaskedGraphic(const TPDFBitmap& graphic, double x1, double y1, double x2, double y2,
                           double x3, double y3, const TPDFBitmap& mask, double mx1, double my1,
                           double mx2, double my2, double mx3, double my3) override;
    void FillMask(const TPDFBitmap& mask, double x1, double y1, double x2, double y2, double x3,
                  double y3) override;

    void EndPath() override;
    // PostScript strokes with the pen of its own matrix; the rasters are told the shape, so
    // that their strokes under a stretched matrix match.
    void SetPenShape(double a, double b, double c, double d, double userWidth) override;
    // Inside a capture the clip is the raster's alone: the PostScript keeps none pending.
    void SetClipPending(int rule) override;
    // "q" and a handle that knows its level; restoring writes "Q" down to that level.
    TPDFClipHandle SaveClip() override;
    void RestoreClip(const TPDFClipHandle& handle) override;

    // A glyph's outline is written once as a procedure of the glyph dictionary and every use
    // calls it under the glyph's matrix. Only plain opaque fills outside rasters; the rest
    // takes the outline road.
    bool FillGlyph(const TPDFGenericShape& outline, const TPDFMatrix& matrix) override;

    // Paints and soft masks are placed in page space: each raster gets them placed for its
    // pixels.
    void SetFillPaint(std::shared_ptr<const TPDFPaint> paint) override;
    void SetStrokePaint(std::shared_ptr<const TPDFPaint> paint) override;
    void PaintEverywhere(const TPDFPaint& paint, double alpha) override;

    // Everything drawn also goes on a raster of the page, its shadow. Transparency PostScript
    // cannot hold (groups, soft masks, blend modes) draws only there, and when it ends (the
    // group, or the q/Q level the mask or blend mode was set in) the pixels it changed go into
    // the file as one opaque picture under a 1-bit mask of those pixels. Fills and strokes
    // with a constant alpha keep a vector colour blended over white where the shadow is white
    // below them, and are the shadow's pixels clipped by their path elsewhere. A page too
    // large for a shadow draws transparency on a raster of its own area, its coverage
    // dithered into the mask, and blend modes as Normal.
    void SetBlendMode(TPDFBlendMode mode) override;
    void SetSoftMask(std::shared_ptr<const TPDFSoftMaskImage> mask) override;
    void BeginGroup(double x0, double y0, double x1, double y1) override;
    void BeginGroupOnBackdrop(double x0, double y0, double x1, double y1) override;
    void EndGroup(double alpha) override;

    // Rasters of paints PostScript cannot hold, and the shadow, are made at this many pixels
    // per point, fewer when the area would pass MaxRasterPixels (MaxShadowPixels); a shadow
    // that would fall below a pixel per point is not made.
    static constexpr double RasterScale = 2.0;
    static constexpr double MaxRasterPixels = 16.0 * 1024 * 1024;
    static constexpr std::int64_t MaxShadowPixels = std::int64_t{16} << 20;

private:
    // What one q level holds of the PostScript graphics state, as written.
    struct TLevel
    {
        TPDFMatrix Matrix;
        TPDFMatrix Inverse;
        std::string Color;
        double LineWidth = 1;
        int LineCap = 0;
        int LineJoin = 0;
        double MiterLimit = 10;
        std::string Dash;
        // The clip's page-space bounds, for the size of rasters.
        double ClipX0, ClipY0, ClipX1, ClipY1;
    };
    TLevel& Top() noexcept { return FLevels.back(); }
    const TLevel& Top() const noexcept { return FLevels.back(); }
    void AddLine(std::string line);
    // Every line of the file goes through here, to be counted against the budget.
    void Emit(std::string line);
    void AppendPoint(std::string& line, double x, double y) const;
    void Grow(double x, double y) noexcept;
    void WritePen();
    void WriteFillColor();
    void WriteStrokeColor();
    // Ends the path after a paint: applies a pending clip ("W n") or forgets it.
    void PaintAndClip(void (TPDFEPSExport::*paint)());
    // 0 stroke, 1 fill, 2 both: on the shadow, and on the capture or in PostScript.
    void Paint(int kind);
    double StrokeMargin() const noexcept;
    // The PostScript side of the path operations.
    void PathNew();
    void PathMoveTo(double x, double y);
    void PathCurveTo(double x1, double y1, double x2, double y2, double x3, double y3);
    void DoFill();
    void DoStroke();
    void DoFillStroke();
    // The paint over the page-space rectangle, as a picture clipped by what precedes it.
    void WritePaintRaster(const TPDFPaint& paint, double alpha, double x0, double y0, double x1,
                          double y1);
    // "[ ... ] cm" placing the unit square on the page-space parallelogram of the points.
    bool WritePlacement(double x1, double y1, double x2, double y2, double x3, double y3);
    std::string ImageLabel(const TPDFBitmap& image, const TPDFBitmap* mask);
    struct TCapture;
    // Starts drawing on a raster of the page-space rectangle (within the clip and the page).
    void BeginCapture(double x0, double y0, double x1, double y1, bool forGroup);
    // Writes the raster as a picture and returns to PostScript.
    void EndCapture();
    // Ends the capture once no group, soft mask or blend mode needs it any more.
    void EndCaptureWhenDone();
    void StartGroup(double x0, double y0, double x1, double y1, bool onBackdrop);
    // A capture's own raster follows the pen and brush beside the shadow.
    TPDFPicasso* SideRaster(double& scale) noexcept override;
    // The rule of the clip waiting for the next paint; FillRuleUnset for none.
    int PendingClip() const noexcept
    {
        return State().ClipPending ? State().ClipRule : FillRuleUnset;
    }

    // The shadow for the page box, or none when it would be too large.
    void MakeShadow();
    void DropShadow() noexcept;
    // Page space to the shadow's pixels: from the box's top-left corner, y down.
    TPDFPoint ShadowPoint(double x, double y) const noexcept;
    // The shadow's pixels (x0, y0, x1, y1) over a page-space rectangle, within the shadow.
    void ShadowRect(double x0, double y0, double x1, double y1, int rect[4]) const;
    // The shadow's pixels under a page-space rectangle (within the clip's bounds), before a
    // paint changes them, for WriteShadowChanges.
    std::unique_ptr<TCapture> ShadowBefore(double x0, double y0, double x1, double y1) const;
    // The same under a picture's parallelogram when it paints with a constant alpha outside
    // captures; null when PostScript draws it (also, with `whiteKeepsVector`, over white).
    std::unique_ptr<TCapture> TranslucentBefore(bool whiteKeepsVector, double x1, double y1,
                                                double x2, double y2, double x3, double y3) const;
    // True when every shadow pixel under the rectangle (within the clip's bounds) is white.
    bool ShadowBackdropWhite(double x0, double y0, double x1, double y1) const;
    // The shadow's pixels of `rect` as an opaque picture, through `mask` when given.
    void WriteShadowPicture(const int rect[4], const TPDFBitmap* mask);
    void WriteShadowArea(double x0, double y0, double x1, double y1);
    void WriteShadowChanges(const TCapture& capture);
    // Paints on the shadow, as CapturePaint does on a capture.
    void ShadowPaint(int kind, const TPDFPaint* everywhere = nullptr, double alpha = 1);
    void ShadowFillMask(const TPDFBitmap& mask, double x1, double y1, double x2, double y2,
                        double x3, double y3);
    void ShadowGlyph(const TPDFGenericShape& outline, const TPDFMatrix& matrix);
    // "VintrelGlyphs /g<number> { ... f } put": the outline in glyph units.
    void WriteGlyphProcedure(std::span<const TShapeCommand> commands, std::size_t number);
    bool Capturing() const noexcept { return FCapture != nullptr; }
    // Page space to the raster's pixels.
    TPDFPoint ToCapture(double x, double y) const noexcept;
    // The capture's own raster; a capture on the shadow has none and draws nothing more.
    TPDFGenericCanvas& CaptureSurface() noexcept;
    // Paints the raster's path (0 stroke, 1 fill, 2 both; 3 `sh` of `everywhere`) with the
    // paint sources placed for its pixels.
    void CapturePaint(int kind, const TPDFPaint* everywhere = nullptr, double alpha = 1);
    void CapturePaintMask(const TPDFBitmap& mask, TPDFPoint p1, TPDFPoint p2, TPDFPoint p3);

    // The file's lines (CR LF ended) and bytes so far.
    std::uint64_t FFileLines = 0;
    std::uint64_t FFileBytes = 0;
    std::vector<TLevel> FLevels;
    double FBoxX0 = 0, FBoxY0 = 0, FBoxX1 = 0, FBoxY1 = 0;
    std::size_t FEndCommentsLine = 0;
    // The path being built, its page-space bounds.
    bool FPathOpen = false;
    double FPathX0 = 0, FPathY0 = 0, FPathX1 = 0, FPathY1 = 0;
    double FCurrentX = 0, FCurrentY = 0;
    // Colours by model, as PostScript colour operators.
    std::string FFillText;
    std::string FStrokeText;
    // Labels of pictures whose data is written, by content key.
    std::unordered_map<std::string, std::string> FWrittenImages;
    int FImageCount = 0;
    std::unique_ptr<TCapture> FCapture;
    // Where the shadow lies on the page box, and the paints and soft mask placed for its pixels.
    double FShadowX0 = 0, FShadowY1 = 0;
    std::shared_ptr<const TPDFPaint> FShadowFillPaint;
    std::shared_ptr<const TPDFPaint> FShadowStrokePaint;
    const TPDFSoftMaskImage* FShadowMaskSource = nullptr;
    // The paint being written takes the shadow's pixels (set by Paint for its fill, stroke).
    bool FShadowFill = false;
    bool FShadowStroke = false;
    // The shadow's pixels under a paint of a shading or pattern, before it painted.
    std::unique_ptr<TCapture> FPaintBefore;
    // Glyph procedures written so far, by the outline the font keeps (one per font and glyph)
    // and a hash of its commands, so that an outline freed and another made at its address
    // are told apart. Their number is the procedure's name.
    struct TGlyphKey
    {
        const TPDFGenericShape* Outline;
        std::uint64_t Hash;
        bool operator==(const TGlyphKey&) const = default;
    };
    struct TGlyphKeyHash
    {
        std::size_t operator()(const TGlyphKey& key) const noexcept
        {
            return static_cast<std::size_t>(key.Hash ^
                                            reinterpret_cast<std::uintptr_t>(key.Outline));
        }
    };
    std::unordered_map<TGlyphKey, std::size_t, TGlyphKeyHash> FGlyphs;
};

// Appends `text` as the inside of a PostScript string: parentheses and backslashes escaped,
// bytes outside printable ASCII as three-digit octal escapes, so a string never spans lines.
void AppendPostScriptString(std::string& out, std::string_view text);
// ASCII85 of `data` (big-endian groups of four, "z" for four zero bytes, a final group of k
// bytes as k + 1 characters), CR LF after the output line passes 70 characters, then "~>".
std::string EncodeASCII85Lines(std::string_view data);
// The PostScript string token at the start of `text` ("(" ... matching ")"), escapes kept;
// empty when there is none.
std::string_view PostScriptStringToken(std::string_view text) noexcept;

} // namespace vintrel
