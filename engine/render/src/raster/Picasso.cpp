#include <vintrel/render/GenericShape.h>
#include <vintrel/render/PDFBitmap.h>
#include "raster/CairoAccess.h"
#include <vintrel/render/Picasso.h>

#include "raster/ClipChain.h"
#include "raster/PicassoGuard.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace vintrel {

namespace {

// Cairo draws nothing for a zero-width pen; PDF asks for the thinnest visible line
// (ISO 32000-1 8.4.3.2), so anything narrower than this strokes one pixel wide.
constexpr double HairlineWidth = 1e-4;
// Half a pen this wide, times the square cap's diagonal, stays within the reach Cairo copes
// with; it is wider than half the largest surface.
constexpr double MaxLineWidth = MaxPenReach;
// A dash pattern repeating more often than this many times per pixel looks solid at any
// anti-aliasing level.
constexpr double MinDashPeriod = 1.0 / 16.0;
// Cairo walks every dash of a path, seen or not; a path that would have more dashes than this
// (about 30 ms of work) is stroked solid.
constexpr double MaxDashCount = 1.0e6;

// Colours reach the drawing library as 8-bit channels and an 8-bit alpha (opacity times 255,
// rounded).
void SetSource(cairo_t* cr, TColor color, double alpha)
{
    cairo_set_source_rgba(cr, ColorRed(color) / 255.0, ColorGreen(color) / 255.0,
                          ColorBlue(color) / 255.0, UnitToByte(alpha) / 255.0);
}

int PointCount(TShapeCommandKind kind)
{
    switch (kind) {
    case TShapeCommandKind::MoveTo:
    case TShapeCommandKind::LineTo:
        return 1;
    case TShapeCommandKind::CurveTo:
        return 3;
    default:
        return 0;
    }
}

} // namespace

TPDFPicasso::TPDFPicasso(TPDFBitmap& target, const TGDIPlusSettings& settings)
    : FTarget(&target), FSettings(settings)
{
    CreateContext();
}

TPDFPicasso::~TPDFPicasso()
{
    if (FCairo != nullptr) {
        cairo_destroy(FCairo);
    }
}

void TPDFPicasso::CreateContext()
{
    cairo_surface_t* surface = CairoSurfaceOf(*FTarget);
    if (surface == nullptr) {
        throw EPDFSurfaceError("The drawing surface has no bitmap");
    }
    cairo_t* cr = cairo_create(surface);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        const std::string reason = cairo_status_to_string(cairo_status(cr));
        cairo_destroy(cr);
        throw EPDFSurfaceError("Cannot draw on the bitmap: " + reason);
    }
    cairo_set_antialias(cr, FSettings.AntiAlias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    FCairo = cr;
    FDashApplied = false;
}

TPathGuardScratch& TPDFPicasso::GuardScratch()
{
    if (!FGuardScratch) {
        FGuardScratch = std::make_unique<TPathGuardScratch>();
    }
    return *FGuardScratch;
}

void TPDFPicasso::NewPath()
{
    cairo_new_path(FCairo);
    FHasPath = true;
    FNeedMove = true;
    FGuarded = false;
    FGuardPath.Clear();
    FPathLength = 0.0;
    FPathRule = FFillRule == FillRuleNonZero ? FillRuleNonZero : FillRuleEvenOdd;
}

void TPDFPicasso::RecordOrEmit(const TShapeCommand& command)
{
    if (!FGuarded) {
        const int count = PointCount(command.Kind);
        const TGuardBox box = TGuardBox::Around(FTarget->Width(), FTarget->Height(), SafeMargin);
        bool inside = true;
        for (int i = 0; i < count; ++i) {
            const TPDFPoint& p = command.Points[static_cast<std::size_t>(i)];
            inside = inside && box.Contains(p.x, p.y);
        }
        if (inside) {
            const auto& p = command.Points;
            switch (command.Kind) {
            case TShapeCommandKind::MoveTo:
                cairo_move_to(FCairo, p[0].x, p[0].y);
                break;
            case TShapeCommandKind::LineTo:
                cairo_line_to(FCairo, p[0].x, p[0].y);
                break;
            case TShapeCommandKind::CurveTo:
                cairo_curve_to(FCairo, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
                break;
            case TShapeCommandKind::ClosePath:
                cairo_close_path(FCairo);
                break;
            default:
                break;
            }
            return;
        }
        EnterGuardMode();
    }
    FGuardPath.AddCommand(command);
}

// The first point far outside the surface moves the path into our own form; it is cut to a box
// around the surface when painted, once it is known whether it is filled, stroked or clipped.
void TPDFPicasso::EnterGuardMode()
{
    FGuarded = true;
    FGuardPath.Clear();
    TCairoPathPtr path(cairo_copy_path(FCairo));
    cairo_new_path(FCairo);
    if (!path || path->status != CAIRO_STATUS_SUCCESS) {
        return;
    }
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_t* d = &path->data[i];
        switch (d->header.type) {
        case CAIRO_PATH_MOVE_TO:
            FGuardPath.AddMoveTo(d[1].point.x, d[1].point.y);
            break;
        case CAIRO_PATH_LINE_TO:
            FGuardPath.AddLineTo(d[1].point.x, d[1].point.y);
            break;
        case CAIRO_PATH_CURVE_TO:
            FGuardPath.AddCurveTo(d[1].point.x, d[1].point.y, d[2].point.x, d[2].point.y,
                                  d[3].point.x, d[3].point.y);
            break;
        case CAIRO_PATH_CLOSE_PATH:
            FGuardPath.AddClosePath();
            break;
        }
    }
}

bool TPDFPicasso::BeginSegment()
{
    if (!FHasPath) {
        return false;
    }
    if (FNeedMove) {
        RecordOrEmit({TShapeCommandKind::MoveTo, {TPDFPoint{FCurrentX, FCurrentY}}});
        FNeedMove = false;
    }
    return true;
}

void TPDFPicasso::MoveTo(double x, double y)
{
    // Non-finite points come only from broken matrices or numbers; dropping them keeps the
    // rest of the path.
    if (!std::isfinite(x) || !std::isfinite(y)) {
        return;
    }
    FCurrentX = x;
    FCurrentY = y;
    if (FHasPath) {
        RecordOrEmit({TShapeCommandKind::MoveTo, {TPDFPoint{x, y}}});
        FNeedMove = false;
    }
}

void TPDFPicasso::LineTo(double x, double y)
{
    if (!std::isfinite(x) || !std::isfinite(y)) {
        return;
    }
    const bool building = BeginSegment();
    if (building) {
        FPathLength += std::hypot(x - FCurrentX, y - FCurrentY);
        RecordOrEmit({TShapeCommandKind::LineTo, {TPDFPoint{x, y}}});
    }
    FCurrentX = x;
    FCurrentY = y;
}

void TPDFPicasso::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3)
{
    for (double v : {x1, y1, x2, y2, x3, y3}) {
        if (!std::isfinite(v)) {
            return;
        }
    }
    const bool building = BeginSegment();
    if (building) {
        // The control polygon bounds the curve's length.
        FPathLength += std::hypot(x1 - FCurrentX, y1 - FCurrentY) + std::hypot(x2 - x1, y2 - y1) +
                       std::hypot(x3 - x2, y3 - y2);
        RecordOrEmit({TShapeCommandKind::CurveTo,
                      {TPDFPoint{x1, y1}, TPDFPoint{x2, y2}, TPDFPoint{x3, y3}}});
    }
    FCurrentX = x3;
    FCurrentY = y3;
}

void TPDFPicasso::QuadTo(double x1, double y1, double x2, double y2)
{
    // Degree elevation of the quadratic from the current point.
    const TCubicControls c = ElevateQuadratic({FCurrentX, FCurrentY}, {x1, y1}, {x2, y2});
    CurveTo(c.First.x, c.First.y, c.Second.x, c.Second.y, x2, y2);
}

void TPDFPicasso::ClosePath()
{
    if (!FHasPath || FNeedMove) {
        return;
    }
    RecordOrEmit({TShapeCommandKind::ClosePath, {}});
    FNeedMove = true;
}

void TPDFPicasso::StrokePath()
{
    Paint(false, true);
}

void TPDFPicasso::FillPath()
{
    Paint(true, false);
}

void TPDFPicasso::FillStrokePath()
{
    Paint(true, true);
}

void TPDFPicasso::EndPath()
{
    Paint(false, false);
}

void TPDFPicasso::Paint(bool fill, bool stroke)
{
    if (!FHasPath) {
        FClipPending = false;
        return;
    }
    const bool pushed = (fill || stroke) && BeginTransparentPaint();
    if (FGuarded) {
        TPathGuardScratch& scratch = GuardScratch();
        const int width = FTarget->Width();
        const int height = FTarget->Height();
        if (fill) {
            cairo_new_path(FCairo);
            AppendGuardedFill(FCairo, FGuardPath, TGuardBox::Around(width, height, SafeMargin),
                              scratch);
            FillCurrentPath();
        }
        if (stroke) {
            double reach = 0.0;
            double dashPeriod = 0.0;
            ApplyPen(reach, dashPeriod);
            cairo_new_path(FCairo);
            // Cut ends and dash lead-ins lie beyond the pen's reach from the surface.
            AppendGuardedStroke(FCairo, FGuardPath, TGuardBox::Around(width, height, reach + 2.0),
                                dashPeriod);
            StrokeCurrentPath();
        }
        if (FClipPending) {
            cairo_new_path(FCairo);
            AppendGuardedFill(FCairo, FGuardPath, TGuardBox::Around(width, height, SafeMargin),
                              scratch);
        }
    } else {
        if (fill) {
            FillCurrentPath();
        }
        if (stroke) {
            double reach = 0.0;
            double dashPeriod = 0.0;
            ApplyPen(reach, dashPeriod);
            // A pen under a matrix that stretches one way more than the other is an ellipse
            // (ISO 32000-1 8.4.3.2); dashed strokes keep the round pen.
            FPenActive = FPenUneven && dashPeriod == 0.0;
            StrokeCurrentPath();
            FPenActive = false;
        }
    }
    if (fill || stroke) {
        EndTransparentPaint(pushed);
    }
    FinishPath();
    CheckCairo();
}

void TPDFPicasso::FinishPath()
{
    if (FClipPending) {
        FClipPending = false;
        ApplyPendingClip();
    }
    cairo_new_path(FCairo);
    FHasPath = false;
    FNeedMove = true;
    FGuarded = false;
    FGuardPath.Clear();
}

void TPDFPicasso::ApplyFill()
{
    SetSource(FCairo, FFillColor, FFillAlpha);
    cairo_set_fill_rule(FCairo, CairoRule(FPathRule));
}

void TPDFPicasso::ApplyPen(double& reach, double& dashPeriod)
{
    double width = std::fabs(FLineWidth);
    if (!(width >= HairlineWidth)) {
        width = 1.0;
    }
    width = std::min(width, MaxLineWidth);
    cairo_set_line_width(FCairo, width);

    static constexpr cairo_line_cap_t Caps[] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_ROUND,
                                                CAIRO_LINE_CAP_SQUARE};
    static constexpr cairo_line_join_t Joins[] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_ROUND,
                                                  CAIRO_LINE_JOIN_BEVEL};
    cairo_set_line_cap(FCairo, FLineCap >= 0 && FLineCap <= 2 ? Caps[FLineCap] : Caps[0]);

    // Limits below 1 have no meaning (ISO 32000-1 8.4.3.5); longer spikes than the pen reach
    // become bevels.
    double limit = std::isfinite(FMiterLimit) ? std::max(FMiterLimit, 1.0) : 10.0;
    limit = std::min(limit, std::max(1.0, 2.0 * MaxPenReach / width));
    // A limit of 1 bevels every corner. Cairo given exactly 1 paints stray pixels beside
    // dashed paths, so that case is drawn as the bevel it means.
    const bool miter = (FLineJoin < 1 || FLineJoin > 2) && limit > 1.0;
    const int join = FLineJoin >= 0 && FLineJoin <= 2 ? FLineJoin : 0;
    cairo_set_line_join(FCairo, miter ? Joins[0] : join == 0 ? Joins[2] : Joins[join]);
    cairo_set_miter_limit(FCairo, limit);
    // Square caps and bevels reach half the width times the square root of two.
    reach = width * 0.5 * std::max(1.4143, miter ? limit : 1.0);

    // Cairo refuses an all-zero or negative pattern and then draws nothing more at all; PDF
    // viewers draw such lines solid.
    double period = 0.0;
    bool dashed = !FDash.empty();
    for (double entry : FDash) {
        if (!(entry >= 0.0)) {
            dashed = false;
            break;
        }
        period += entry * width;
    }
    dashed = dashed && std::isfinite(period) && period >= MinDashPeriod &&
             FPathLength / period <= MaxDashCount;
    dashPeriod = dashed ? period : 0.0;
    if (!FDashApplied || FDashAppliedWidth != width || FDashAppliedOn != dashed) {
        if (dashed) {
            FDashDevice.clear();
            for (double entry : FDash) {
                FDashDevice.push_back(entry * width);
            }
            const double phase = FDashPhase * width;
            cairo_set_dash(FCairo, FDashDevice.data(), static_cast<int>(FDashDevice.size()),
                           std::isfinite(phase) ? phase : 0.0);
        } else {
            cairo_set_dash(FCairo, nullptr, 0, 0.0);
        }
        FDashApplied = true;
        FDashAppliedWidth = width;
        FDashAppliedOn = dashed;
    }
    SetSource(FCairo, FStrokeColor, FStrokeAlpha);
}

void TPDFPicasso::SetFillColor(TColor color)
{
    FFillColor = color;
}

void TPDFPicasso::SetFillAlpha(double alpha)
{
    FFillAlpha = std::isfinite(alpha) ? alpha : 1.0;
}

void TPDFPicasso::SetStrokeColor(TColor color)
{
    FStrokeColor = color;
}

void TPDFPicasso::SetStrokeAlpha(double alpha)
{
    FStrokeAlpha = std::isfinite(alpha) ? alpha : 1.0;
}

void TPDFPicasso::SetLineWidth(double width)
{
    FLineWidth = width;
}

void TPDFPicasso::SetPenShape(double a, double b, double c, double d, double userWidth)
{
    // The pen's half axes on the device are the matrix's singular values times the width.
    const double p = a * a + b * b + c * c + d * d;
    const double q = std::hypot(a * a + b * b - c * c - d * d, 2.0 * (a * c + b * d));
    const double larger = std::sqrt(std::max(0.0, (p + q) / 2.0));
    const double smaller = std::sqrt(std::max(0.0, (p - q) / 2.0));
    // Only a pen clearly wider one way than the other, and at least a pixel across its narrow
    // side, is drawn as an ellipse: a round pen is what the width alone gives, and hairlines keep
    // their one-pixel rule.
    FPenUneven = std::isfinite(p) && std::isfinite(userWidth) && userWidth > 0 &&
                 larger > 1.05 * smaller && smaller * userWidth >= 1.0 &&
                 larger * userWidth <= MaxLineWidth;
    FPen[0] = a;
    FPen[1] = b;
    FPen[2] = c;
    FPen[3] = d;
    FPenUserWidth = userWidth;
}

void TPDFPicasso::SetLineCap(int cap)
{
    FLineCap = cap;
}

void TPDFPicasso::SetLineJoin(int join)
{
    FLineJoin = join;
}

void TPDFPicasso::SetMiterLimit(double limit)
{
    FMiterLimit = limit;
}

void TPDFPicasso::SetDash(std::span<const double> dashes, double phase)
{
    if (std::equal(dashes.begin(), dashes.end(), FDash.begin(), FDash.end()) &&
        (phase == FDashPhase || (std::isnan(phase) && std::isnan(FDashPhase)))) {
        return;
    }
    FDash.assign(dashes.begin(), dashes.end());
    FDashPhase = phase;
    FDashApplied = false;
}

void TPDFPicasso::SetFillRule(int rule)
{
    if (rule < FillRuleUnset || rule > FillRuleEvenOdd) {
        return;
    }
    FFillRule = rule;
    if (FHasPath && rule != FillRuleUnset) {
        FPathRule = rule;
    }
}

void TPDFPicasso::CheckCairo()
{
    if (cairo_status(FCairo) != CAIRO_STATUS_SUCCESS) {
        Recover();
    }
}

// A failed Cairo call leaves the context refusing every later call. A fresh context on the
// same pixels, with the clips in force applied again, lets the page go on; only the path that
// was being built is lost.
void TPDFPicasso::Recover()
{
    cairo_destroy(FCairo);
    FCairo = nullptr;
    CreateContext();
    // Open groups are lost with the context; their content lands on the page directly.
    FGroups.clear();
    FMaskedClip = nullptr;
    std::vector<std::shared_ptr<const TClipNode>> applied;
    applied.swap(FApplied);
    for (const auto& node : applied) {
        ApplyNode(*node);
        FApplied.push_back(node);
    }
    FHasPath = false;
    FNeedMove = true;
    FGuarded = false;
    FGuardPath.Clear();
    if (cairo_status(FCairo) != CAIRO_STATUS_SUCCESS) {
        throw EPDFSurfaceError(std::string("The drawing surface failed: ") +
                               cairo_status_to_string(cairo_status(FCairo)));
    }
}

} // namespace vintrel
