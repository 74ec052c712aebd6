/*
 * Cuts paths to the square of plus or minus GuardLimit before they reach Cairo. Cubics go through
 * SplitCubic, which halves them until each piece is inside, wholly beyond one side, or flat or at
 * the depth limit. Fills collect each subpath's vertices into a polygon, clip it against the four
 * sides with Sutherland-Hodgman and emit it with its curved edges kept. Strokes go through
 * TStrokeEmitter, which clips each line with Liang-Barsky and tracks whether the pen stayed
 * connected, so closes join only subpaths that lost nothing. Both walk TPDFGenericShape commands
 * in order.
 */
#include "PicassoGuard.h"

#include <array>
#include <cstddef>
#include <utility>

namespace vintrel {

namespace {

struct TCubic
{
    std::array<TPDFPoint, 4> P;
    // Counts halvings from the original cubic; SplitCubic stops at MaxSplitDepth.
    int Depth = 0;
};

enum class TPieceClass { Inside, Outside, Straddle };

// A cubic lies within the hull of its four points, so when all four are beyond the same side the
// whole curve is too and Outside is sure; points beyond different sides give Straddle. y beyond
// +GuardLimit is called below because device y grows downward.
TPieceClass Classify(const TCubic& c)
{
    bool inside = true;
    bool right = true;
    bool left = true;
    bool below = true;
    bool above = true;
    for (const TPDFPoint& p : c.P) {
        inside = inside && InsideGuard(p.x, p.y);
        right = right && p.x > GuardLimit;
        left = left && p.x < -GuardLimit;
        below = below && p.y > GuardLimit;
        above = above && p.y < -GuardLimit;
    }
    if (inside) {
        return TPieceClass::Inside;
    }
    return (right || left || below || above) ? TPieceClass::Outside : TPieceClass::Straddle;
}

// Both control points within a tenth of a pixel of the chord: a line draws the same.
bool IsFlat(const TCubic& c)
{
    const double dx = c.P[3].x - c.P[0].x;
    const double dy = c.P[3].y - c.P[0].y;
    const double len2 = dx * dx + dy * dy;
    for (int i = 1; i <= 2; ++i) {
        const double ex = c.P[static_cast<std::size_t>(i)].x - c.P[0].x;
        const double ey = c.P[static_cast<std::size_t>(i)].y - c.P[0].y;
        const double cross = ex * dy - ey * dx;
        // cross^2 > 0.01 * len2 means a control point lies more than 0.1 from the chord; e.g.
        // chord (0,0)-(10,0) with a control at (5,0.05) gives cross^2 0.25 against 1, so it counts
        // as flat. A zero-length chord measures distance from P[0] instead.
        if (len2 == 0.0 ? (ex * ex + ey * ey > 0.01) : (cross * cross > 0.01 * len2)) {
            return false;
        }
    }
    return true;
}

// De Casteljau halving at t = 0.5; both halves share the midpoint m and are one level deeper.
std::pair<TCubic, TCubic> Split(const TCubic& c)
{
    const auto mid = [](const TPDFPoint& a, const TPDFPoint& b) {
        return TPDFPoint{(a.x + b.x) * 0.5, (a.y + b.y) * 0.5};
    };
    const TPDFPoint p01 = mid(c.P[0], c.P[1]);
    const TPDFPoint p12 = mid(c.P[1], c.P[2]);
    const TPDFPoint p23 = mid(c.P[2], c.P[3]);
    const TPDFPoint p012 = mid(p01, p12);
    const TPDFPoint p123 = mid(p12, p23);
    const TPDFPoint m = mid(p012, p123);
    return {TCubic{{c.P[0], p01, p012, m}, c.Depth + 1}, TCubic{{m, p123, p23, c.P[3]}, c.Depth + 1}};
}

// Cuts a cubic into pieces that lie inside the box (kept as cubics), lie beyond one side of it
// (their shape cannot be seen) or are flat enough to be lines. A cubic crosses each side of
// the box at most three times, so only a few pieces straddle it at each level; 24 levels
// resolve control points a million times beyond the box.
constexpr int MaxSplitDepth = 24;

template <typename TSink>
void SplitCubic(const TCubic& whole, TSink&& sink)
{
    // A split replaces one piece with two, and first halves are popped before their siblings, so
    // at most one waiting sibling per level plus the new pair is on the stack, within
    // MaxSplitDepth + 2.
    std::array<TCubic, MaxSplitDepth + 2> stack;
    std::size_t top = 0;
    stack[top++] = whole;
    while (top > 0) {
        const TCubic piece = stack[--top];
        const TPieceClass kind = Classify(piece);
        // Straddling pieces that are flat or at the depth limit reach the sink as Straddle, and
        // both callers draw them as lines.
        if (kind == TPieceClass::Straddle && piece.Depth < MaxSplitDepth && !IsFlat(piece)) {
            auto [first, second] = Split(piece);
            // Second is pushed first so first is popped first, and pieces reach the sink in path
            // order, which both sinks need because they append along the path.
            stack[top++] = second;
            stack[top++] = first;
            continue;
        }
        sink(piece, kind);
    }
}

// Sutherland-Hodgman against one side of the box; `axis` 0 is x, 1 is y; `sign` +1 keeps
// values up to +GuardLimit, -1 keeps values down to -GuardLimit.
void ClipPolygon(const std::vector<TGuardVertex>& in, std::vector<TGuardVertex>& out, int axis,
                 double sign)
{
    out.clear();
    const auto value = [axis](const TGuardVertex& v) { return axis == 0 ? v.x : v.y; };
    const auto inside = [&](const TGuardVertex& v) { return sign * value(v) <= GuardLimit; };
    const auto cross = [&](const TGuardVertex& p, const TGuardVertex& q) {
        const double bound = sign * GuardLimit;
        // Only called when one end is in and the other out, so the divisor is nonzero; p.x 0 to
        // q.x 8e6 against +4e6 gives t 0.5.
        const double t = (bound - value(p)) / (value(q) - value(p));
        TGuardVertex v;
        if (axis == 0) {
            v.x = bound;
            v.y = p.y + t * (q.y - p.y);
        } else {
            v.x = p.x + t * (q.x - p.x);
            v.y = bound;
        }
        return v;
    };
    const std::size_t n = in.size();
    for (std::size_t i = 0; i < n; ++i) {
        const TGuardVertex& cur = in[i];
        const TGuardVertex& prev = in[(i + n - 1) % n];
        const bool curIn = inside(cur);
        const bool prevIn = inside(prev);
        if (curIn) {
            if (!prevIn) {
                out.push_back(cross(prev, cur));
            }
            // A Curve vertex comes from an Inside piece whose start, the previous vertex, is
            // inside too, so curved edges are never cut and keep their control points; cut points
            // are plain line vertices.
            out.push_back(cur);
        } else if (prevIn) {
            out.push_back(cross(prev, cur));
        }
    }
}

void FlushFillSubpath(cairo_t* cr, TPathGuardScratch& s)
{
    std::vector<TGuardVertex>& poly = s.Polygon;
    if (poly.size() < 2) {
        poly.clear();
        return;
    }
    // The four passes alternate between the two buffers and end with the result back in poly.
    ClipPolygon(poly, s.Clipped, 0, 1.0);
    ClipPolygon(s.Clipped, poly, 0, -1.0);
    ClipPolygon(poly, s.Clipped, 1, 1.0);
    ClipPolygon(s.Clipped, poly, 1, -1.0);
    if (poly.size() >= 2) {
        // Start at the last vertex so that every edge, including a curve into the first
        // vertex, is drawn with its own kind; the closing edge then has zero length.
        cairo_move_to(cr, poly.back().x, poly.back().y);
        for (const TGuardVertex& v : poly) {
            if (v.Curve) {
                cairo_curve_to(cr, v.c1x, v.c1y, v.c2x, v.c2y, v.x, v.y);
            } else {
                cairo_line_to(cr, v.x, v.y);
            }
        }
        cairo_close_path(cr);
    }
    // Emptied so the next subpath starts fresh, and AppendGuardedFill's poly.empty() checks see
    // it.
    poly.clear();
}

// Liang-Barsky: the part [t0, t1] of p->q inside the box; false when none.
bool ClipSegment(const TPDFPoint& p, const TPDFPoint& q, double& t0, double& t1)
{
    t0 = 0.0;
    t1 = 1.0;
    const double dx = q.x - p.x;
    const double dy = q.y - p.y;
    // Each pair is one side: t = num / den is where the line meets it; den 0 means parallel, and
    // num < 0 then means wholly outside. Example: (0,0) to (8e6,0) gets t1 0.5 from the right
    // side.
    const std::array<double, 4> den{-dx, dx, -dy, dy};
    const std::array<double, 4> num{p.x + GuardLimit, GuardLimit - p.x, p.y + GuardLimit,
                                    GuardLimit - p.y};
    for (std::size_t i = 0; i < 4; ++i) {
        if (den[i] == 0.0) {
            if (num[i] < 0.0) {
                return false;
            }
            continue;
        }
        const double t = num[i] / den[i];
        if (den[i] < 0.0) {
            if (t > t1) {
                return false;
            }
            if (t > t0) {
                t0 = t;
            }
        } else {
            if (t < t0) {
                return false;
            }
            if (t < t1) {
                t1 = t;
            }
        }
    }
    return true;
}

// FPos is the unclipped pen position, FConnected says Cairo's current point is at FPos, FBroken
// says some of the subpath was cut or restarted, and FSegments counts drawn segments.
class TStrokeEmitter
{
public:
    explicit TStrokeEmitter(cairo_t* cr) : FCairo(cr) {}

    void Start(const TPDFPoint& p)
    {
        FStart = p;
        FPos = p;
        FConnected = false;
        FBroken = false;
        FSegments = 0;
    }

    void Line(const TPDFPoint& q)
    {
        double t0 = 0.0;
        double t1 = 1.0;
        if (!ClipSegment(FPos, q, t0, t1)) {
            Break(q);
            return;
        }
        const TPDFPoint a{FPos.x + t0 * (q.x - FPos.x), FPos.y + t0 * (q.y - FPos.y)};
        const TPDFPoint b{FPos.x + t1 * (q.x - FPos.x), FPos.y + t1 * (q.y - FPos.y)};
        // A new move is needed when the pen is away or the entry was clipped; re-entering after
        // drawing marks the subpath broken.
        if (!FConnected || t0 > 0.0) {
            if (t0 > 0.0 || FSegments > 0) {
                FBroken = true;
            }
            cairo_move_to(FCairo, a.x, a.y);
        }
        cairo_line_to(FCairo, b.x, b.y);
        ++FSegments;
        // Connected only when the far end was not cut off.
        FConnected = t1 >= 1.0;
        if (!FConnected) {
            FBroken = true;
        }
        // The next segment starts from the true end, not the clipped one.
        FPos = q;
    }

    void Curve(const TPDFPoint& c1, const TPDFPoint& c2, const TPDFPoint& q)
    {
        // Inside pieces stay curves, Outside pieces only move the pen, and straddling flat or
        // depth-limited pieces are clipped as lines.
        SplitCubic(TCubic{{FPos, c1, c2, q}, 0}, [this](const TCubic& piece, TPieceClass kind) {
            if (kind == TPieceClass::Inside) {
                if (!FConnected) {
                    if (FSegments > 0) {
                        FBroken = true;
                    }
                    cairo_move_to(FCairo, piece.P[0].x, piece.P[0].y);
                }
                cairo_curve_to(FCairo, piece.P[1].x, piece.P[1].y, piece.P[2].x, piece.P[2].y,
                               piece.P[3].x, piece.P[3].y);
                ++FSegments;
                FConnected = true;
                FPos = piece.P[3];
            } else if (kind == TPieceClass::Outside) {
                Break(piece.P[3]);
            } else {
                Line(piece.P[3]);
            }
        });
    }

    void Close()
    {
        // A true close, with its join, only when nothing was cut and the pen is still attached.
        if (!FBroken && FConnected) {
            cairo_close_path(FCairo);
        } else if (FSegments == 0 && !FBroken && InsideGuard(FStart.x, FStart.y)) {
            // A lone point closed on itself still gets round caps.
            cairo_move_to(FCairo, FStart.x, FStart.y);
            cairo_close_path(FCairo);
        } else {
            // Otherwise the closing edge is drawn as a clipped line, with no join at the start.
            Line(FStart);
        }
        const TPDFPoint start = FStart;
        // After a close the pen restarts at the subpath's start, as a new subpath.
        Start(start);
    }

private:
    // Moves the pen without drawing and marks the subpath cut.
    void Break(const TPDFPoint& q)
    {
        FConnected = false;
        FBroken = true;
        FPos = q;
    }

    cairo_t* FCairo;
    TPDFPoint FStart;
    TPDFPoint FPos;
    bool FConnected = false;
    bool FBroken = false;
    int FSegments = 0;
};

} // namespace

void AppendGuardedFill(cairo_t* cr, const TPDFGenericShape& path, TPathGuardScratch& scratch)
{
    std::vector<TGuardVertex>& poly = scratch.Polygon;
    poly.clear();
    TPDFPoint start;
    TPDFPoint pos;
    const auto addLine = [&](const TPDFPoint& p) {
        TGuardVertex v;
        v.x = p.x;
        v.y = p.y;
        poly.push_back(v);
        pos = p;
    };
    for (const TShapeCommand& cmd : path.Commands()) {
        switch (cmd.Kind) {
        case TShapeCommandKind::MoveTo:
            FlushFillSubpath(cr, scratch);
            start = cmd.Points[0];
            addLine(start);
            break;
        case TShapeCommandKind::LineTo:
            // After ClosePath poly is empty and pos is the subpath's start, so a following edge
            // begins there again.
            if (poly.empty()) {
                addLine(pos);
            }
            addLine(cmd.Points[0]);
            break;
        case TShapeCommandKind::CurveTo:
            if (poly.empty()) {
                addLine(pos);
            }
            // Straddling pieces become straight edges to their end, and ClipPolygon then cuts
            // them.
            SplitCubic(TCubic{{pos, cmd.Points[0], cmd.Points[1], cmd.Points[2]}, 0},
                       [&](const TCubic& piece, TPieceClass kind) {
                           TGuardVertex v;
                           v.x = piece.P[3].x;
                           v.y = piece.P[3].y;
                           // Pieces beyond one side only add area outside the box, and the
                           // chord stays beyond that side too.
                           if (kind == TPieceClass::Inside) {
                               v.Curve = true;
                               v.c1x = piece.P[1].x;
                               v.c1y = piece.P[1].y;
                               v.c2x = piece.P[2].x;
                               v.c2y = piece.P[2].y;
                           }
                           poly.push_back(v);
                           pos = piece.P[3];
                       });
            break;
        case TShapeCommandKind::ClosePath:
            FlushFillSubpath(cr, scratch);
            pos = start;
            break;
        default:
            break;
        }
    }
    // Flushes the last subpath, which FlushFillSubpath closes even without a ClosePath.
    FlushFillSubpath(cr, scratch);
}

void AppendGuardedStroke(cairo_t* cr, const TPDFGenericShape& path)
{
    TStrokeEmitter emitter(cr);
    for (const TShapeCommand& cmd : path.Commands()) {
        switch (cmd.Kind) {
        case TShapeCommandKind::MoveTo:
            // A MoveTo restarts the emitter without closing, so open subpaths stay open.
            emitter.Start(cmd.Points[0]);
            break;
        case TShapeCommandKind::LineTo:
            emitter.Line(cmd.Points[0]);
            break;
        case TShapeCommandKind::CurveTo:
            emitter.Curve(cmd.Points[0], cmd.Points[1], cmd.Points[2]);
            break;
        case TShapeCommandKind::ClosePath:
            emitter.Close();
            break;
        default:
            break;
        }
    }
}

} // namespace vintrel
