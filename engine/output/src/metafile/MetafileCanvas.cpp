/*
 * Records a page's drawing as vector records while every call also goes, first and unchanged, to
 * an optional raster shadow of the page. Path calls build FPath, and Paint then chooses how to
 * keep it: as records, as an alpha fill, as shadow pixels embedded through EmbedShadow, or as a
 * flat-colour approximation. Clips form a chain of shared TMetaClipNode objects, saved and
 * restored as snapshots that pair the chain with the shadow's own handle. Record marks from
 * PushMark and PopMark let a new raster replace the previous one and let a group's records be
 * taken back. Settle must run before anything is recorded after a raster, or a later merge would
 * rewind it.
 */
#include "metafile/MetafileCanvas.h"

#include <vintrel/render/PDFBitmap.h>
#include <vintrel/render/Picasso.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vintrel {

namespace {

// Alphas this close to 1 are opaque: 8-bit channels cannot show the difference.
constexpr double OpaqueAlpha = 254.5 / 255.0;

// The shadow's handle and ours, restored together.
class TMetaClipSnapshot final : public TPDFClipSnapshot
{
public:
    TMetaClipSnapshot(std::shared_ptr<const TMetaClipNode> node, TPDFClipHandle shadow)
        : Node(std::move(node)), Shadow(std::move(shadow))
    {
    }
    // The clip chain in force when saved; SaveClip compares it by pointer to reuse the last
    // snapshot.
    std::shared_ptr<const TMetaClipNode> Node;
    // The shadow surface's own handle; empty when there is no shadow.
    TPDFClipHandle Shadow;
};

// The path when it is one axis-aligned rectangle (re W n, the page and annotation boxes).
bool AxisRectangle(const TPDFGenericShape& path, double rect[4])
{
    const auto commands = path.Commands();
    std::size_t n = commands.size();
    // A trailing ClosePath is dropped, so closed and open rectangles give the same count.
    if (n > 0 && commands[n - 1].Kind == TShapeCommandKind::ClosePath)
        --n;
    // Four corners, or five with the last repeating the first.
    if (n != 4 && n != 5)
        return false;
    if (commands[0].Kind != TShapeCommandKind::MoveTo)
        return false;
    TPDFPoint p[5];
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0 && commands[i].Kind != TShapeCommandKind::LineTo)
            return false;
        p[i] = commands[i].Points[0];
    }
    if (n == 5 && !(p[4] == p[0]))
        return false;
    // Each edge, including the closing one from p[3] back to p[0], must be horizontal or vertical.
    // For example, (0,0),(10,0),(10,5),(0,5) passes, while a diamond fails on its first edge.
    for (std::size_t i = 0; i < 4; ++i) {
        const TPDFPoint& a = p[i];
        const TPDFPoint& b = p[(i + 1) % 4];
        if (a.x != b.x && a.y != b.y)
            return false;
    }
    rect[0] = std::min({p[0].x, p[1].x, p[2].x, p[3].x});
    rect[1] = std::min({p[0].y, p[1].y, p[2].y, p[3].y});
    rect[2] = std::max({p[0].x, p[1].x, p[2].x, p[3].x});
    rect[3] = std::max({p[0].y, p[1].y, p[2].y, p[3].y});
    // A rectangle needs its corners on two distinct x and two distinct y values.
    for (std::size_t i = 0; i < 4; ++i) {
        const TPDFPoint& q = p[i];
        if (q.x != rect[0] && q.x != rect[2])
            return false;
        if (q.y != rect[1] && q.y != rect[3])
            return false;
    }
    return true;
}

} // namespace

TMetafileCanvas::TMetafileCanvas(int width, int height, const TGDIPlusSettings& settings,
                                 std::int64_t maxShadowArea)
    : TVectorCanvas(TVectorState{}), FWidth(std::max(width, 1)), FHeight(std::max(height, 1))
{
    // The area is computed in 64 bits, so a 100000 by 100000 page cannot overflow int before it is
    // compared.
    if (std::int64_t{FWidth} * FHeight <= maxShadowArea)
        SetShadow(TVectorShadow::Make(FWidth, FHeight, 1.0, settings));
}

TMetafileCanvas::~TMetafileCanvas() = default;

double TMetafileCanvas::FillAlpha() const noexcept
{
    return std::isfinite(State().FillAlpha) ? State().FillAlpha : 1.0;
}

double TMetafileCanvas::StrokeAlpha() const noexcept
{
    return std::isfinite(State().StrokeAlpha) ? State().StrokeAlpha : 1.0;
}

// Points fill command.Points in order; callers pass none, one, or the three of a CurveTo.
void TMetafileCanvas::AddCommand(TShapeCommandKind kind, std::initializer_list<TPDFPoint> points)
{
    TShapeCommand command;
    command.Kind = kind;
    std::size_t i = 0;
    for (const TPDFPoint& p : points)
        command.Points[i++] = p;
    FPath.AddCommand(command);
}

void TMetafileCanvas::NewPath()
{
    if (TVectorShadow* shadow = Shadow())
        shadow->Surface().NewPath();
    FPath.Clear();
    FHasPath = true;
    FNeedMove = true;
    // The rule is fixed when the path starts; any value but nonzero becomes even-odd. SetFillRule
    // and SetClipPending may still change it while the path is open.
    FPathRule = State().FillRule == FillRuleNonZero ? FillRuleNonZero : FillRuleEvenOdd;
}

void TMetafileCanvas::MoveTo(double x, double y)
{
    if (TVectorShadow* shadow = Shadow())
        shadow->Surface().MoveTo(x, y);
    // The shadow has already had the call; only the records skip non-finite points.
    if (!std::isfinite(x) || !std::isfinite(y))
        return;
    FCurrentX = x;
    FCurrentY = y;
    // Outside a path only the current point moves, so a later segment can still start from it.
    if (FHasPath) {
        AddCommand(TShapeCommandKind::MoveTo, {TPDFPoint{x, y}});
        FNeedMove = false;
    }
}

void TMetafileCanvas::LineTo(double x, double y)
{
    if (TVectorShadow* shadow = Shadow())
        shadow->Surface().LineTo(x, y);
    if (!std::isfinite(x) || !std::isfinite(y))
        return;
    if (FHasPath) {
        // A segment with no open subpath, as after NewPath or ClosePath, starts one at the last
        // finite current point.
        if (FNeedMove)
            AddCommand(TShapeCommandKind::MoveTo, {TPDFPoint{FCurrentX, FCurrentY}});
        FNeedMove = false;
        AddCommand(TShapeCommandKind::LineTo, {TPDFPoint{x, y}});
    }
    FCurrentX = x;
    FCurrentY = y;
}

void TMetafileCanvas::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3)
{
    if (TVectorShadow* shadow = Shadow())
        shadow->Surface().CurveTo(x1, y1, x2, y2, x3, y3);
    // One non-finite coordinate drops the whole segment and leaves the current point unchanged.
    for (double v : {x1, y1, x2, y2, x3, y3})
        if (!std::isfinite(v))
            return;
    if (FHasPath) {
        if (FNeedMove)
            AddCommand(TShapeCommandKind::MoveTo, {TPDFPoint{FCurrentX, FCurrentY}});
        FNeedMove = false;
        AddCommand(TShapeCommandKind::CurveTo,
                   {TPDFPoint{x1, y1}, TPDFPoint{x2, y2}, TPDFPoint{x3, y3}});
    }
    FCurrentX = x3;
    FCurrentY = y3;
}

void TMetafileCanvas::QuadTo(double x1, double y1, double x2, double y2)
{
    // Degree elevation from the current point; the shadow gets the cubic through CurveTo.
    const TCubicControls c = ElevateQuadratic({FCurrentX, FCurrentY}, {x1, y1}, {x2, y2});
    // The shadow gets the elevated cubic too, through CurveTo, so both sides draw the same curve.
    CurveTo(c.First.x, c.First.y, c.Second.x, c.Second.y, x2, y2);
}

void TMetafileCanvas::ClosePath()
{
    if (TVectorShadow* shadow = Shadow())
        shadow->Surface().ClosePath();
    // Without an open subpath there is nothing to close; afterwards the next segment opens a new
    // subpath.
    if (!FHasPath || FNeedMove)
        return;
    AddCommand(TShapeCommandKind::ClosePath, {});
    FNeedMove = true;
}

void TMetafileCanvas::StrokePath()
{
    if (TVectorShadow* shadow = Shadow())
        shadow->Surface().StrokePath();
    Paint(false, true);
}

void TMetafileCanvas::FillPath()
{
    if (TVectorShadow* shadow = Shadow())
        shadow->Surface().FillPath();
    Paint(true, false);
}

void TMetafileCanvas::FillStrokePath()
{
    if (TVectorShadow* shadow = Shadow())
        shadow->Surface().FillStrokePath();
    Paint(true, true);
}

void TMetafileCanvas::EndPath()
{
    if (TVectorShadow* shadow = Shadow())
        shadow->Surface().EndPath();
    // Nothing is painted, but Paint still turns a pending clip into a clip node.
    Paint(false, false);
}

bool TMetafileCanvas::Plain() const noexcept
{
    return State().BlendMode == TPDFBlendMode::Normal && !State().SoftMask;
}

bool TMetafileCanvas::PathBounds(const TPDFGenericShape& path, double box[4]) const noexcept
{
    bool any = false;
    for (const TShapeCommand& c : path.Commands()) {
        // Points each command contributes; ClosePath and any other kind contribute none.
        const int count =
            c.Kind == TShapeCommandKind::CurveTo                                           ? 3
            : (c.Kind == TShapeCommandKind::MoveTo || c.Kind == TShapeCommandKind::LineTo) ? 1
                                                                                           : 0;
        for (int i = 0; i < count; ++i) {
            const TPDFPoint& p = c.Points[static_cast<std::size_t>(i)];
            if (!any) {
                box[0] = box[2] = p.x;
                box[1] = box[3] = p.y;
                any = true;
            } else {
                box[0] = std::min(box[0], p.x);
                box[1] = std::min(box[1], p.y);
                box[2] = std::max(box[2], p.x);
                box[3] = std::max(box[3], p.y);
            }
        }
    }
    // False when the path has no points; box is then left as it was.
    return any;
}

void TMetafileCanvas::Paint(bool fill, bool stroke)
{
    if (!FHasPath) {
        // With no path, a pending clip has nothing to clip to and is dropped without a node.
        EditState().ClipPending = false;
        return;
    }
    double box[4] = {0, 0, 0, 0};
    // Neither fill nor stroke, as from EndPath, skips drawing and goes straight to the pending
    // clip.
    if ((fill || stroke) && PathBounds(FPath, box)) {
        // One pixel of margin always; a stroke adds its own reach.
        double reach = 1.0;
        if (stroke) {
            // Half the pen, times the longest miter or the square cap's diagonal.
            const TPen& pen = Pen();
            // For join 0 the miter limit counts, but never below 1.5; 1.5 also covers the square
            // cap's diagonal, about 1.414 half-widths. Example: width 4 and miter limit 10 give a
            // reach of 1 + 2 * 10 = 21.
            const double miter = pen.Join == 0 ? std::max(pen.MiterLimit, 1.5) : 1.5;
            reach += std::min(pen.Width / 2.0 * miter, 1.0e6);
        }
        box[0] -= reach;
        box[1] -= reach;
        box[2] += reach;
        box[3] += reach;
        const bool clipOk = CanClip(FClip.get());
        // A side that is not painted counts as plain, so only the painted sides decide the branch.
        const bool fillPlain =
            !fill || (!State().FillPaint && Plain() && FillAlpha() >= OpaqueAlpha);
        const bool strokePlain =
            !stroke || (!State().StrokePaint && Plain() && StrokeAlpha() >= OpaqueAlpha);
        if (!Visible(box)) {
            // Wholly outside the clip or the page: nothing to record (readers that ignore clips
            // or size the picture by its content would show it).
        } else if (clipOk && fillPlain && strokePlain) {
            Settle();
            EmitPath(FPath, FPathRule, fill, stroke);
        } else if (clipOk && strokePlain && fill && !State().FillPaint && Plain() &&
                   (Settle(), true) &&
                   EmitAlphaFill(FPath, FPathRule, std::clamp(FillAlpha(), 0.0, 1.0))) {
            // The fill was recorded with its alpha; a plain stroke then follows as its own record.
            if (stroke)
                EmitPath(FPath, FPathRule, false, true);
        } else if (HasShadow()) {
            EmbedShadow(box[0], box[1], box[2], box[3]);
        } else {
            Approximate(fill, stroke);
        }
    }
    // The clip is applied after painting, so the path paints under the old clip and only then
    // becomes the new one.
    ApplyPendingClip();
    FHasPath = false;
    FNeedMove = true;
    FPath.Clear();
}

bool TMetafileCanvas::Visible(const double box[4]) const noexcept
{
    // Without a clip the page bounds visibility.
    const double x0 = FClip ? FClip->Box[0] : 0.0;
    const double y0 = FClip ? FClip->Box[1] : 0.0;
    const double x1 = FClip ? FClip->Box[2] : static_cast<double>(FWidth);
    const double y1 = FClip ? FClip->Box[3] : static_cast<double>(FHeight);
    // Overlap is strict: a path box starting at x = 100 does not meet a clip box ending at 100. An
    // empty clip box shows nothing at all.
    return box[2] > x0 && box[0] < x1 && box[3] > y0 && box[1] < y1 && x1 > x0 && y1 > y0;
}

// Without a shadow (a page too large for a raster) paints the formats cannot hold keep their
// flat colours, opaque: an approximation, but nothing vanishes.
void TMetafileCanvas::Approximate(bool fill, bool stroke)
{
    // A clip the records cannot hold records nothing, rather than painting outside it.
    if (!CanClip(FClip.get()))
        return;
    Settle();
    EmitPath(FPath, FPathRule, fill, stroke);
}

void TMetafileCanvas::ApplyPendingClip()
{
    if (!State().ClipPending)
        return;
    EditState().ClipPending = false;
    auto node = std::make_shared<TMetaClipNode>();
    node->Parent = FClip;
    node->Path = FPath;
    node->Rule = State().ClipRule == FillRuleNonZero ? FillRuleNonZero : FillRuleEvenOdd;
    // Depth counts the nodes of the chain, one for a clip placed on the whole page.
    node->Depth = FClip ? FClip->Depth + 1 : 1;
    double box[4] = {0, 0, 0, 0};
    if (!PathBounds(FPath, box)) {
        // A path without points clips to an empty box: 0,0,0,0 cut to the page leaves no area.
        box[0] = box[1] = box[2] = box[3] = 0;
    }
    node->IsRect = AxisRectangle(FPath, node->Rect);
    const double* parent = FClip ? FClip->Box : nullptr;
    // The box is the parent's box, or the page, cut by this path's box, so Box always lies within
    // the page.
    node->Box[0] = std::max(box[0], parent ? parent[0] : 0.0);
    node->Box[1] = std::max(box[1], parent ? parent[1] : 0.0);
    node->Box[2] = std::min(box[2], parent ? parent[2] : static_cast<double>(FWidth));
    node->Box[3] = std::min(box[3], parent ? parent[3] : static_cast<double>(FHeight));
    FClip = std::move(node);
}

void TMetafileCanvas::EmbedShadow(double x0, double y0, double x1, double y1)
{
    if (!HasShadow())
        return;
    if (!FGroups.empty()) {
        // Inside a group the shadow draws into the group, not the page: the group as a whole
        // is embedded when it ends.
        FGroups.back().NeedsRaster = true;
        return;
    }
    if (FClip) {
        x0 = std::max(x0, FClip->Box[0]);
        y0 = std::max(y0, FClip->Box[1]);
        x1 = std::min(x1, FClip->Box[2]);
        y1 = std::min(y1, FClip->Box[3]);
    }
    // A box wholly outside the clip, or a NaN edge, embeds nothing.
    if (!(x1 > x0) || !(y1 > y0))
        return;
    TMetaRect rect;
    // Edges round outward and are clamped to the page: x0 = 10.3 becomes 10 and x1 = 20.2 becomes
    // 21.
    rect.X0 = static_cast<int>(std::clamp(std::floor(x0), 0.0, static_cast<double>(FWidth)));
    rect.Y0 = static_cast<int>(std::clamp(std::floor(y0), 0.0, static_cast<double>(FHeight)));
    rect.X1 = static_cast<int>(std::clamp(std::ceil(x1), 0.0, static_cast<double>(FWidth)));
    rect.Y1 = static_cast<int>(std::clamp(std::ceil(y1), 0.0, static_cast<double>(FHeight)));
    if (rect.Empty())
        return;
    if (FRasterMarked) {
        // The shadow holds both areas: when their union costs little more than the two, it
        // replaces the last raster.
        const TMetaRect u{std::min(rect.X0, FLastRaster.X0), std::min(rect.Y0, FLastRaster.Y0),
                          std::max(rect.X1, FLastRaster.X1), std::max(rect.Y1, FLastRaster.Y1)};
        auto area = [](const TMetaRect& r) {
            return static_cast<double>(r.X1 - r.X0) * static_cast<double>(r.Y1 - r.Y0);
        };
        // Merging happens when the union costs at most 25% more than the two areas together.
        // Example: 0..100 by 0..10 and 0..100 by 10..20 are 1000 pixels each; their union is 2000,
        // at most 2500, so they merge.
        const bool merge = area(u) <= 1.25 * (area(rect) + area(FLastRaster));
        // PopMark(true) takes back the last raster's records, and the union is then embedded in
        // their place; PopMark(false) keeps them.
        PopMark(merge);
        if (merge) {
            --FRasterCount;
            rect = u;
        }
        FRasterMarked = false;
    }
    const std::uint8_t* data = Shadow()->Bitmap().Data();
    const std::ptrdiff_t stride = Shadow()->Bitmap().Stride();
    // The new raster's records get a mark, so the next raster can still take them back.
    PushMark();
    FRasterMarked = true;
    FLastRaster = rect;
    ++FRasterCount;
    // Four bytes per pixel: rows start at Y0 * stride and pixels at X0 * 4.
    EmitRaster(rect, data + rect.Y0 * stride + std::ptrdiff_t{rect.X0} * 4, stride);
}

void TMetafileCanvas::Settle()
{
    // Dropping the mark keeps the last raster's records, so a later merge cannot rewind anything
    // recorded after them.
    if (FRasterMarked) {
        PopMark(false);
        FRasterMarked = false;
    }
}

void TMetafileCanvas::DrawGraphic(const TPDFBitmap& graphic, double x1, double y1, double x2,
                                  double y2, double x3, double y3)
{
    if (TVectorShadow* shadow = Shadow())
        shadow->Surface().DrawGraphic(graphic, x1, y1, x2, y2, x3, y3);
    const TPDFPoint corners[3] = {{x1, y1}, {x2, y2}, {x3, y3}};
    for (const TPDFPoint& p : corners)
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return;
    // The fourth corner completes the parallelogram across from the first: (0,0),(10,0),(0,5) give
    // (10,5).
    const double x4 = x2 + x3 - x1;
    const double y4 = y2 + y3 - y1;
    const double box[4] = {std::min({x1, x2, x3, x4}), std::min({y1, y2, y3, y4}),
                           std::max({x1, x2, x3, x4}), std::max({y1, y2, y3, y4})};
    // A8 pictures record nothing here; the shadow has already drawn them.
    if (!Visible(box) || graphic.Format() == TPDFPixelFormat::A8)
        return;
    // As in Paint, Settle runs only when the picture is about to be recorded; if EmitPicture
    // returns false, the area comes from the shadow.
    if (Plain() && CanClip(FClip.get()) && (Settle(), true) &&
        EmitPicture(graphic, corners, std::clamp(FillAlpha(), 0.0, 1.0)))
        return;
    EmbedShadow(box[0], box[1], box[2], box[3]);
}

void TMetafileCanvas::FillMask(const TPDFBitmap& mask, double x1, double y1, double x2, double y2,
                               double x3, double y3)
{
    if (TVectorShadow* shadow = Shadow())
        shadow->Surface().FillMask(mask, x1, y1, x2, y2, x3, y3);
    const TPDFPoint corners[3] = {{x1, y1}, {x2, y2}, {x3, y3}};
    for (const TPDFPoint& p : corners)
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return;
    {
        const double x4 = x2 + x3 - x1;
        const double y4 = y2 + y3 - y1;
        const double box[4] = {std::min({x1, x2, x3, x4}), std::min({y1, y2, y3, y4}),
                               std::max({x1, x2, x3, x4}), std::max({y1, y2, y3, y4})};
        if (!Visible(box))
            return;
    }
    // A stencil takes the flat fill colour, so a fill paint sends it to the shadow.
    if (Plain() && !State().FillPaint && CanClip(FClip.get()) && (Settle(), true) &&
        EmitStencil(mask, corners, std::clamp(FillAlpha(), 0.0, 1.0)))
        return;
    const double x4 = x2 + x3 - x1;
    const double y4 = y2 + y3 - y1;
    EmbedShadow(std::min({x1, x2, x3, x4}), std::min({y1, y2, y3, y4}), std::max({x1, x2, x3, x4}),
                std::max({y1, y2, y3, y4}));
}

void TMetafileCanvas::DrawMaskedGraphic(const TPDFBitmap& graphic, double x1, double y1, double x2,
                                        double y2, double x3, double y3, const TPDFBitmap& mask,
                                        double mx1, double my1, double mx2, double my2, double mx3,
                                        double my3)
{
    if (TVectorShadow* shadow = Shadow()) {
        shadow->Surface().DrawMaskedGraphic(graphic, x1, y1, x2, y2, x3, y3, mask, mx1, my1, mx2,
                                            my2, mx3, my3);
    } else {
        // No raster to take the masked picture from: the picture alone.
        const TPDFPoint corners[3] = {{x1, y1}, {x2, y2}, {x3, y3}};
        // Settled even when the clip cannot be recorded and nothing follows.
        Settle();
        if (CanClip(FClip.get()))
            EmitPicture(graphic, corners, std::clamp(FillAlpha(), 0.0, 1.0));
        return;
    }
    // The picture shows only where both parallelograms lie: the picture's box bounds it.
    const double x4 = x2 + x3 - x1;
    const double y4 = y2 + y3 - y1;
    // Non-finite corners embed nothing; the shadow has drawn what it could.
    for (double v : {x1, y1, x2, y2, x3, y3})
        if (!std::isfinite(v))
            return;
    EmbedShadow(std::min({x1, x2, x3, x4}), std::min({y1, y2, y3, y4}), std::max({x1, x2, x3, x4}),
                std::max({y1, y2, y3, y4}));
}

bool TMetafileCanvas::FillGlyph(const TPDFGenericShape& outline, const TPDFMatrix& matrix)
{
    // The records get the outline as a filled path; the shadow takes its coverage mask. Only
    // where both roads agree on the result: plain, opaque, flat colour.
    TVectorShadow* shadow = Shadow();
    // Records and shadow agree only for plain, opaque, flat colour; otherwise false is returned
    // and nothing is recorded or drawn.
    if (!shadow || !Plain() || State().FillPaint || FillAlpha() < OpaqueAlpha ||
        !CanClip(FClip.get()))
        return false;
    // If the shadow refuses the glyph, nothing is recorded either and false follows.
    if (!shadow->Surface().FillGlyph(outline, matrix))
        return false;
    FGlyph.Clear();
    // The current point starts at the image of the glyph origin, matrix.e and matrix.f.
    TPDFPoint current{matrix.e, matrix.f};
    bool open = false;
    for (const TShapeCommand& c : outline.Commands()) {
        TShapeCommand out;
        out.Kind = c.Kind;
        switch (c.Kind) {
        case TShapeCommandKind::MoveTo:
            out.Points[0] = TransformPoint(matrix, c.Points[0].x, c.Points[0].y);
            current = out.Points[0];
            open = true;
            break;
        case TShapeCommandKind::LineTo:
            out.Points[0] = TransformPoint(matrix, c.Points[0].x, c.Points[0].y);
            current = out.Points[0];
            break;
        case TShapeCommandKind::CurveTo:
            for (std::size_t i = 0; i < 3; ++i)
                out.Points[i] = TransformPoint(matrix, c.Points[i].x, c.Points[i].y);
            current = out.Points[2];
            break;
        case TShapeCommandKind::QuadTo: {
            const TPDFPoint q = TransformPoint(matrix, c.Points[0].x, c.Points[0].y);
            const TPDFPoint p = TransformPoint(matrix, c.Points[1].x, c.Points[1].y);
            // Elevation runs on transformed points; under an affine map this gives the same curve
            // as elevating first.
            const TCubicControls cubic = ElevateQuadratic(current, q, p);
            out.Kind = TShapeCommandKind::CurveTo;
            out.Points[0] = cubic.First;
            out.Points[1] = cubic.Second;
            out.Points[2] = p;
            current = p;
            break;
        }
        case TShapeCommandKind::ClosePath:
            break;
        default:
            // Kinds not listed add nothing to FGlyph.
            continue;
        }
        // An outline that begins without MoveTo gets one at the current point, so FGlyph always
        // starts a subpath.
        if (!open && out.Kind != TShapeCommandKind::MoveTo) {
            FGlyph.AddMoveTo(current.x, current.y);
            open = true;
        }
        FGlyph.AddCommand(out);
    }
    double box[4];
    if (PathBounds(FGlyph, box) && Visible(box)) {
        Settle();
        EmitGlyph(FGlyph);
    }
    // True even when the glyph lies outside the clip: the shadow drew it, and nothing needed
    // recording.
    return true;
}

namespace {

// Dash lengths in multiples of the width become device lengths; an unusable array (no
// positive entry, a negative or non-finite one) strokes solid, as the raster surface does.
void DeviceDash(const std::vector<double>& units, double phase, double width,
                std::vector<double>& out, double& outPhase)
{
    // The outputs are cleared first, so every early return means a solid stroke.
    out.clear();
    outPhase = 0;
    if (units.empty())
        return;
    double total = 0;
    for (double v : units) {
        if (!std::isfinite(v) || v < 0)
            return;
        total += v;
    }
    const double w = width > 0 ? width : 1.0;
    // The check is written negated so a NaN total also strokes solid, as does a pattern under
    // 0.001 pixels in all.
    if (!(total * w > 1e-3))
        return;
    // An odd count is repeated to make it even: [3] at width 2 becomes [6, 6].
    for (int pass = 0; pass < (units.size() % 2 == 1 ? 2 : 1); ++pass)
        for (double v : units)
            out.push_back(v * w);
    outPhase = std::isfinite(phase) ? phase * w : 0;
}

} // namespace

const TMetafileCanvas::TPen& TMetafileCanvas::Pen()
{
    const TVectorState& state = State();
    FPen.Color = state.StrokeColor;
    const double width = state.LineWidth;
    // A width that is not finite or not positive becomes 0, and any width is capped at 1e6.
    FPen.Width = std::isfinite(width) && width > 0 ? std::min(width, 1.0e6) : 0.0;
    FPen.Cap = state.LineCap >= 0 && state.LineCap <= 2 ? state.LineCap : 0;
    FPen.Join = state.LineJoin >= 0 && state.LineJoin <= 2 ? state.LineJoin : 0;
    const double limit = state.MiterLimit;
    // A missing or out-of-range limit becomes 10, and any limit is capped at 1000.
    FPen.MiterLimit = std::isfinite(limit) && limit >= 1 ? std::min(limit, 1000.0) : 10.0;
    DeviceDash(state.Dash, state.DashPhase, FPen.Width, FPen.Dash, FPen.DashPhase);
    // The member is refreshed on each call; the reference shows the state as of the latest call.
    return FPen;
}

void TMetafileCanvas::SetFillRule(int rule)
{
    TVectorCanvas::SetFillRule(rule);
    // Only rules above Unset and up to EvenOdd change the open path's rule; with no path open,
    // NewPath takes the rule from the state.
    if (FHasPath && rule > FillRuleUnset && rule <= FillRuleEvenOdd)
        FPathRule = rule;
}

void TMetafileCanvas::SetClipPending(int rule)
{
    TVectorCanvas::SetClipPending(rule);
    if (rule < FillRuleUnset || rule > FillRuleEvenOdd)
        return;
    // Rules outside the range have changed nothing here; Unset still resets the fill rule but
    // leaves the open path's rule alone.
    EditState().FillRule = rule;
    if (FHasPath && rule != FillRuleUnset)
        FPathRule = rule;
}

TPDFClipHandle TMetafileCanvas::SaveClip()
{
    TPDFClipHandle shadow = HasShadow() ? Shadow()->Surface().SaveClip() : TPDFClipHandle{};
    // Nothing to restore later: the empty handle stands for the whole page.
    if (!FClip && !shadow)
        return {};
    // FLastHandle is only set below, to a TMetaClipSnapshot, so the static_cast matches it.
    // Repeated saves of an unchanged clip return one shared object.
    if (FLastHandle) {
        const auto* last = static_cast<const TMetaClipSnapshot*>(FLastHandle.get());
        if (last->Node == FClip && last->Shadow == shadow)
            return FLastHandle;
    }
    FLastHandle = std::make_shared<TMetaClipSnapshot>(FClip, std::move(shadow));
    return FLastHandle;
}

void TMetafileCanvas::RestoreClip(const TPDFClipHandle& handle)
{
    if (!handle) {
        if (TVectorShadow* shadow = Shadow())
            shadow->Surface().RestoreClip({});
        // An empty handle restores the whole page on both sides.
        FClip.reset();
        return;
    }
    const auto* snapshot = dynamic_cast<const TMetaClipSnapshot*>(handle.get());
    // The throw comes before either side changes, so the clip stays as it was.
    if (snapshot == nullptr)
        throw std::invalid_argument("clip handle of another canvas");
    if (TVectorShadow* shadow = Shadow())
        shadow->Surface().RestoreClip(snapshot->Shadow);
    FClip = snapshot->Node;
}

void TMetafileCanvas::SetSoftMask(std::shared_ptr<const TPDFSoftMaskImage> mask)
{
    // The shadow gets its own copy of the pointer before the base takes it by move.
    if (TVectorShadow* shadow = Shadow())
        shadow->Surface().SetSoftMask(mask);
    TVectorCanvas::SetSoftMask(std::move(mask));
}

// Groups are recorded as their content; when the group composites with anything but plain
// full opacity, or held something only the raster could draw, its records are taken back and
// the shadow's result for its area replaces them.
void TMetafileCanvas::BeginGroup(double x0, double y0, double x1, double y1)
{
    if (TVectorShadow* shadow = Shadow())
        shadow->Surface().BeginGroup(x0, y0, x1, y1);
    TGroup group;
    // Non-finite edges fall back to the page's edges.
    group.Box[0] = std::isfinite(x0) ? x0 : 0;
    group.Box[1] = std::isfinite(y0) ? y0 : 0;
    group.Box[2] = std::isfinite(x1) ? x1 : FWidth;
    group.Box[3] = std::isfinite(y1) ? y1 : FHeight;
    // A raster just before the group stays open for merging while the group records nothing
    // that is kept; its mark lies under the group's.
    group.RasterBelow = FRasterMarked;
    // Cleared so that records inside the group never rewind the raster below it; EndGroup restores
    // the flag.
    FRasterMarked = false;
    FGroups.push_back(group);
    // The group's mark lies above any mark of the raster below.
    PushMark();
}

void TMetafileCanvas::EndGroup(double alpha)
{
    if (TVectorShadow* shadow = Shadow())
        shadow->Surface().EndGroup(alpha);
    if (FGroups.empty())
        return;
    const TGroup group = FGroups.back();
    FGroups.pop_back();
    // A NaN alpha counts as not opaque; without a shadow the group's records are always kept.
    const bool raster = HasShadow() && (group.NeedsRaster || !(alpha >= OpaqueAlpha) || !Plain());
    PopMark(raster);
    // After a rewind the group has left nothing recorded, so the raster below may still merge with
    // the group's raster.
    FRasterMarked = group.RasterBelow;
    if (!raster)
        Settle();
    else
        EmbedShadow(group.Box[0], group.Box[1], group.Box[2], group.Box[3]);
}

void TMetafileCanvas::SetFillPaint(std::shared_ptr<const TPDFPaint> paint)
{
    if (TVectorShadow* shadow = Shadow())
        shadow->Surface().SetFillPaint(paint);
    TVectorCanvas::SetFillPaint(std::move(paint));
}

void TMetafileCanvas::SetStrokePaint(std::shared_ptr<const TPDFPaint> paint)
{
    if (TVectorShadow* shadow = Shadow())
        shadow->Surface().SetStrokePaint(paint);
    TVectorCanvas::SetStrokePaint(std::move(paint));
}

void TMetafileCanvas::PaintEverywhere(const TPDFPaint& paint, double alpha)
{
    TVectorShadow* shadow = Shadow();
    // Without a shadow nothing is drawn or recorded.
    if (!shadow)
        return;
    shadow->Surface().PaintEverywhere(paint, alpha);
    // The whole page is requested; EmbedShadow cuts it to the clip.
    EmbedShadow(0, 0, FWidth, FHeight);
}

} // namespace vintrel
