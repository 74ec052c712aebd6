#include "raster/PicassoGuard.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

namespace vintrel {

namespace {

struct TCubic
{
    std::array<TPDFPoint, 4> P;
    int Depth = 0;
};

enum class TPieceClass { Inside, Outside, Straddle };

TPieceClass Classify(const TCubic& c, const TGuardBox& box)
{
    bool inside = true;
    bool right = true;
    bool left = true;
    bool below = true;
    bool above = true;
    for (const TPDFPoint& p : c.P) {
        inside = inside && box.Contains(p.x, p.y);
        right = right && p.x > box.X1;
        left = left && p.x < box.X0;
        below = below && p.y > box.Y1;
        above = above && p.y < box.Y0;
    }
    if (inside) {
        return TPieceClass::Inside;
    }
    return (right || left || below || above) ? TPieceClass::Outside : TPieceClass::Straddle;
}

double Distance(const TPDFPoint& a, const TPDFPoint& b)
{
    return std::hypot(b.x - a.x, b.y - a.y);
}

// Five-point Gauss-Legendre quadrature of the speed; dash phases after pieces that are not
// drawn depend on it.
double ArcLength(const TCubic& c)
{
    static constexpr std::array<double, 5> Nodes{0.0, -0.5384693101056831, 0.5384693101056831,
                                                 -0.9061798459386640, 0.9061798459386640};
    static constexpr std::array<double, 5> Weights{0.5688888888888889, 0.4786286704993665,
                                                   0.4786286704993665, 0.2369268850561891,
                                                   0.2369268850561891};
    const TPDFPoint d0{c.P[1].x - c.P[0].x, c.P[1].y - c.P[0].y};
    const TPDFPoint d1{c.P[2].x - c.P[1].x, c.P[2].y - c.P[1].y};
    const TPDFPoint d2{c.P[3].x - c.P[2].x, c.P[3].y - c.P[2].y};
    double length = 0.0;
    for (std::size_t i = 0; i < Nodes.size(); ++i) {
        const double t = (Nodes[i] + 1.0) * 0.5;
        const double a = (1.0 - t) * (1.0 - t);
        const double b = 2.0 * (1.0 - t) * t;
        const double e = t * t;
        const double dx = 3.0 * (a * d0.x + b * d1.x + e * d2.x);
        const double dy = 3.0 * (a * d0.y + b * d1.y + e * d2.y);
        length += Weights[i] * 0.5 * std::hypot(dx, dy);
    }
    return length;
}

// Both control points within a tenth of a pixel of the chord: a line draws the same.
bool IsFlat(const TCubic& c)
{
    const double dx = c.P[3].x - c.P[0].x;
    const double dy = c.P[3].y - c.P[0].y;
    const double len2 = dx * dx + dy * dy;
    for (std::size_t i = 1; i <= 2; ++i) {
        const double ex = c.P[i].x - c.P[0].x;
        const double ey = c.P[i].y - c.P[0].y;
        const double cross = ex * dy - ey * dx;
        if (len2 == 0.0 ? (ex * ex + ey * ey > 0.01) : (cross * cross > 0.01 * len2)) {
            return false;
        }
    }
    return true;
}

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
    return {TCubic{{c.P[0], p01, p012, m}, c.Depth + 1},
            TCubic{{m, p123, p23, c.P[3]}, c.Depth + 1}};
}

// A cubic crosses each side of the box at most three times, so only a few pieces straddle it
// at each level; 40 levels resolve control points a trillion pixels away.
constexpr int MaxSplitDepth = 40;

// Cuts a cubic, in order, into pieces inside the box (kept as cubics), pieces beyond one side
// of it (their shape cannot be seen) and straddling pieces flat enough to be lines.
template <typename TSink> void SplitCubic(const TCubic& whole, const TGuardBox& box, TSink&& sink)
{
    std::array<TCubic, MaxSplitDepth + 2> stack;
    std::size_t top = 0;
    stack[top++] = whole;
    while (top > 0) {
        const TCubic piece = stack[--top];
        const TPieceClass kind = Classify(piece, box);
        if (kind == TPieceClass::Straddle && piece.Depth < MaxSplitDepth && !IsFlat(piece)) {
            auto [first, second] = Split(piece);
            stack[top++] = second;
            stack[top++] = first;
            continue;
        }
        sink(piece, kind);
    }
}

// Sutherland-Hodgman against one side of the box; `axis` 0 is x, 1 is y; `keepBelow` keeps
// values up to `bound`, otherwise values down to it.
void ClipPolygon(const std::vector<TGuardVertex>& in, std::vector<TGuardVertex>& out, int axis,
                 bool keepBelow, double bound)
{
    out.clear();
    const auto value = [axis](const TGuardVertex& v) { return axis == 0 ? v.x : v.y; };
    const auto inside = [&](const TGuardVertex& v) {
        return keepBelow ? value(v) <= bound : value(v) >= bound;
    };
    const auto cross = [&](const TGuardVertex& p, const TGuardVertex& q) {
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
            out.push_back(cur);
        } else if (prevIn) {
            out.push_back(cross(prev, cur));
        }
    }
}

void FlushFillSubpath(cairo_t* cr, const TGuardBox& box, TPathGuardScratch& s)
{
    std::vector<TGuardVertex>& poly = s.Polygon;
    if (poly.size() < 2) {
        poly.clear();
        return;
    }
    ClipPolygon(poly, s.Clipped, 0, true, box.X1);
    ClipPolygon(s.Clipped, poly, 0, false, box.X0);
    ClipPolygon(poly, s.Clipped, 1, true, box.Y1);
    ClipPolygon(s.Clipped, poly, 1, false, box.Y0);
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
    poly.clear();
}

// Liang-Barsky: the part [t0, t1] of p->q inside the box; false when none.
bool ClipSegment(const TPDFPoint& p, const TPDFPoint& q, const TGuardBox& box, double& t0,
                 double& t1)
{
    t0 = 0.0;
    t1 = 1.0;
    const double dx = q.x - p.x;
    const double dy = q.y - p.y;
    const std::array<double, 4> den{-dx, dx, -dy, dy};
    const std::array<double, 4> num{p.x - box.X0, box.X1 - p.x, p.y - box.Y0, box.Y1 - p.y};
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
            t0 = std::max(t0, t);
        } else {
            if (t < t0) {
                return false;
            }
            t1 = std::min(t1, t);
        }
    }
    return true;
}

// Dash lead-ins are folded back and forth within this distance of the box, so they never
// carry coordinates far out; patterns longer than this many folds keep no phase.
constexpr double FoldLength = 1024.0;
constexpr double MaxFolds = 64.0;

class TStrokeEmitter
{
public:
    TStrokeEmitter(cairo_t* cr, const TGuardBox& box, double dashPeriod)
        : FCairo(cr), FBox(box), FPeriod(dashPeriod)
    {
    }

    void Start(const TPDFPoint& p)
    {
        FStart = p;
        FPos = p;
        FArc = 0.0;
        FConnected = false;
        FBroken = false;
        FSegments = 0;
    }

    void Line(const TPDFPoint& q)
    {
        const double length = Distance(FPos, q);
        double t0 = 0.0;
        double t1 = 1.0;
        if (!ClipSegment(FPos, q, FBox, t0, t1)) {
            Skip(q, length);
            return;
        }
        const TPDFPoint a{FPos.x + t0 * (q.x - FPos.x), FPos.y + t0 * (q.y - FPos.y)};
        const TPDFPoint b{FPos.x + t1 * (q.x - FPos.x), FPos.y + t1 * (q.y - FPos.y)};
        if (!FConnected || t0 > 0.0) {
            BeginPiece(a, FArc + t0 * length, TPDFPoint{q.x - FPos.x, q.y - FPos.y});
        }
        cairo_line_to(FCairo, b.x, b.y);
        ++FSegments;
        FConnected = t1 >= 1.0;
        FBroken = FBroken || !FConnected;
        FArc += length;
        FPos = q;
    }

    void Curve(const TPDFPoint& c1, const TPDFPoint& c2, const TPDFPoint& q)
    {
        SplitCubic(TCubic{{FPos, c1, c2, q}, 0}, FBox,
                   [this](const TCubic& piece, TPieceClass kind) {
                       if (kind == TPieceClass::Inside) {
                           if (!FConnected) {
                               BeginPiece(piece.P[0], FArc, TangentAtStart(piece));
                           }
                           cairo_curve_to(FCairo, piece.P[1].x, piece.P[1].y, piece.P[2].x,
                                          piece.P[2].y, piece.P[3].x, piece.P[3].y);
                           ++FSegments;
                           FConnected = true;
                           FArc += ArcLength(piece);
                           FPos = piece.P[3];
                       } else if (kind == TPieceClass::Outside) {
                           Skip(piece.P[3], ArcLength(piece));
                       } else {
                           Line(piece.P[3]);
                       }
                   });
    }

    void Close()
    {
        if (!FBroken && FConnected) {
            cairo_close_path(FCairo);
        } else if (FSegments == 0 && !FBroken && FBox.Contains(FStart.x, FStart.y)) {
            // A lone point closed on itself still gets round caps.
            cairo_move_to(FCairo, FStart.x, FStart.y);
            cairo_close_path(FCairo);
        } else {
            Line(FStart);
        }
        const TPDFPoint start = FStart;
        Start(start);
    }

private:
    static TPDFPoint TangentAtStart(const TCubic& c)
    {
        for (std::size_t i = 1; i < 4; ++i) {
            if (c.P[i].x != c.P[0].x || c.P[i].y != c.P[0].y) {
                return TPDFPoint{c.P[i].x - c.P[0].x, c.P[i].y - c.P[0].y};
            }
        }
        return TPDFPoint{1.0, 0.0};
    }

    void Skip(const TPDFPoint& q, double length)
    {
        FConnected = false;
        FBroken = true;
        FArc += length;
        FPos = q;
    }

    // Starts a new Cairo subpath at `a` (on the box edge or the subpath's start), `arc` along
    // the original subpath. Cairo restarts the dash pattern at each subpath, so with a dash
    // the piece is lengthened backwards, outside the box, by the part of a period that
    // precedes it.
    void BeginPiece(const TPDFPoint& a, double arc, const TPDFPoint& direction)
    {
        if (FSegments > 0 || arc > 0.0) {
            FBroken = true;
        }
        const double lead = FPeriod > 0.0 ? std::fmod(arc, FPeriod) : 0.0;
        const double norm = std::hypot(direction.x, direction.y);
        if (!(lead > 0.0) || !(norm > 0.0) || lead > FoldLength * MaxFolds) {
            cairo_move_to(FCairo, a.x, a.y);
            return;
        }
        const double folds = std::ceil(lead / FoldLength);
        const double step = lead / folds;
        const TPDFPoint out{a.x - direction.x / norm * step, a.y - direction.y / norm * step};
        // An odd number of folds starts outside, an even one at `a`; either way it ends at `a`.
        const auto count = static_cast<long>(folds);
        bool atOut = count % 2 == 1;
        cairo_move_to(FCairo, atOut ? out.x : a.x, atOut ? out.y : a.y);
        for (long i = 0; i < count; ++i) {
            atOut = !atOut;
            cairo_line_to(FCairo, atOut ? out.x : a.x, atOut ? out.y : a.y);
        }
    }

    cairo_t* FCairo;
    TGuardBox FBox;
    double FPeriod;
    TPDFPoint FStart;
    TPDFPoint FPos;
    double FArc = 0.0;
    bool FConnected = false;
    bool FBroken = false;
    int FSegments = 0;
};

} // namespace

void AppendGuardedFill(cairo_t* cr, const TPDFGenericShape& path, const TGuardBox& box,
                       TPathGuardScratch& scratch)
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
            FlushFillSubpath(cr, box, scratch);
            start = cmd.Points[0];
            addLine(start);
            break;
        case TShapeCommandKind::LineTo:
            if (poly.empty()) {
                addLine(pos);
            }
            addLine(cmd.Points[0]);
            break;
        case TShapeCommandKind::CurveTo:
            if (poly.empty()) {
                addLine(pos);
            }
            SplitCubic(TCubic{{pos, cmd.Points[0], cmd.Points[1], cmd.Points[2]}, 0}, box,
                       [&](const TCubic& piece, TPieceClass kind) {
                           TGuardVertex v;
                           v.x = piece.P[3].x;
                           v.y = piece.P[3].y;
                           // Pieces beyond one side only add area outside the box, and their
                           // chords stay beyond that side too.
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
            FlushFillSubpath(cr, box, scratch);
            pos = start;
            break;
        default:
            break;
        }
    }
    FlushFillSubpath(cr, box, scratch);
}

void AppendGuardedStroke(cairo_t* cr, const TPDFGenericShape& path, const TGuardBox& box,
                         double dashPeriod)
{
    TStrokeEmitter emitter(cr, box, dashPeriod);
    for (const TShapeCommand& cmd : path.Commands()) {
        switch (cmd.Kind) {
        case TShapeCommandKind::MoveTo:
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
