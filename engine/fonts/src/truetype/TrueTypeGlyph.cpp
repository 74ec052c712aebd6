// 'glyf' records, read when a glyph is first asked for, and their outlines as shapes in
// 1/1000 em: quadratic contours with implied on-curve midpoints, composites with their
// transforms, offsets and point matching.
#include "truetype/TrueTypeData.h"

#include <algorithm>
#include <array>

namespace vintrel {

namespace {

// Nesting of composite glyphs: real fonts stay within three or four levels.
constexpr int MaxComponentDepth = 12;
// Components of one record, component visits and points while building one glyph: far above
// any real font (accented and CJK composites use tens of components and a few thousand
// points; a simple glyph holds at most 65,536), low enough that a composite tree of damaged
// references cannot explode.
constexpr std::size_t MaxComponents = 4096;
constexpr int MaxComponentVisits = 1024;
constexpr std::size_t MaxPoints = std::size_t{1} << 16;

double F2Dot14(std::int32_t value) noexcept
{
    return value / 16384.0;
}

struct TTTPoint
{
    double x = 0.0;
    double y = 0.0;
    bool on = false;
};

// A glyph's points in its own font units, with each contour's first and last point index.
struct TTTOutline
{
    std::vector<TTTPoint> Points;
    std::vector<std::pair<std::size_t, std::size_t>> Contours;
};

struct TTTBuild
{
    const TPDFTrueTypeParser* Parser = nullptr;
    std::array<int, MaxComponentDepth + 1> Stack{};
    int Visits = MaxComponentVisits;
    std::size_t Points = MaxPoints;

    void Collect(int glyph, int depth, TTTOutline& out);
};

void TTTBuild::Collect(int glyph, int depth, TTTOutline& out)
{
    const TPDFTTGlyph record = Parser->ReadGlyph(glyph);
    if (record.NumberOfContours > 0) {
        if (record.X.size() > Points) {
            Visits = 0; // over the budget: this glyph and every later component add nothing
            return;
        }
        Points -= record.X.size();
        const std::size_t base = out.Points.size();
        for (std::size_t i = 0; i < record.X.size(); ++i)
            out.Points.push_back(
                {double(record.X[i]), double(record.Y[i]), (record.Flags[i] & 0x01) != 0});
        std::size_t first = 0;
        for (const std::uint16_t end : record.EndPoints) {
            // End points that do not ascend (damaged) leave that contour empty.
            if (end >= first && end < record.X.size()) {
                out.Contours.emplace_back(base + first, base + end);
                first = std::size_t{end} + 1;
            }
        }
        return;
    }
    Stack[static_cast<std::size_t>(depth)] = glyph;
    for (const TPDFTTGlyphComponent& component : record.Components) {
        const int child = component.GlyphIndex;
        // A component that is one of its own ancestors would recurse forever.
        const bool cycle =
            std::find(Stack.begin(), Stack.begin() + depth + 1, child) != Stack.begin() + depth + 1;
        if (cycle || depth + 1 > MaxComponentDepth || Visits <= 0)
            continue;
        --Visits;
        TTTOutline part;
        Collect(child, depth + 1, part);
        for (TTTPoint& p : part.Points) {
            const double x = p.x, y = p.y;
            p.x = component.XScale * x + component.Scale10 * y;
            p.y = component.Scale01 * x + component.YScale * y;
        }
        double dx = 0.0, dy = 0.0;
        if (component.Flags & 0x0002) {
            dx = component.Arg1;
            dy = component.Arg2;
        } else {
            // Point matching: the component moves so that its point arg2 lands on point arg1
            // of the glyph built so far. Point numbers are unsigned.
            const std::uint32_t mask = (component.Flags & 0x0001) ? 0xFFFF : 0xFF;
            const std::size_t parentPoint = static_cast<std::uint32_t>(component.Arg1) & mask;
            const std::size_t childPoint = static_cast<std::uint32_t>(component.Arg2) & mask;
            if (parentPoint < out.Points.size() && childPoint < part.Points.size()) {
                dx = out.Points[parentPoint].x - part.Points[childPoint].x;
                dy = out.Points[parentPoint].y - part.Points[childPoint].y;
            }
        }
        const std::size_t base = out.Points.size();
        for (const TTTPoint& p : part.Points)
            out.Points.push_back({p.x + dx, p.y + dy, p.on});
        for (const auto& [first, last] : part.Contours)
            out.Contours.emplace_back(base + first, base + last);
    }
}

// One closed contour. A contour that starts off the curve starts at its last point when that
// one is on the curve, else at the midpoint between its last and first points (both implied
// on-curve positions, where the outline really passes).
void EmitContour(const std::vector<TTTPoint>& points, std::size_t first, std::size_t last,
                 double scale, TPDFGenericShape& shape)
{
    // Points first..last are visited from `from` up to `to` (exclusive) after the start.
    TTTPoint start = points[first];
    std::size_t from = first + 1;
    std::size_t to = last + 1;
    if (!start.on) {
        const TTTPoint& end = points[last];
        from = first;
        if (end.on) {
            start = end;
            to = last;
        } else {
            start = {(end.x + start.x) / 2, (end.y + start.y) / 2, true};
        }
    }
    shape.AddMoveTo(start.x * scale, start.y * scale);
    bool pending = false;
    TTTPoint control;
    for (std::size_t i = from; i < to; ++i) {
        const TTTPoint& p = points[i];
        if (p.on) {
            if (pending)
                shape.AddQuadTo(control.x * scale, control.y * scale, p.x * scale, p.y * scale);
            else
                shape.AddLineTo(p.x * scale, p.y * scale);
            pending = false;
        } else {
            if (pending) {
                const double mx = (control.x + p.x) / 2, my = (control.y + p.y) / 2;
                shape.AddQuadTo(control.x * scale, control.y * scale, mx * scale, my * scale);
            }
            control = p;
            pending = true;
        }
    }
    if (pending)
        shape.AddQuadTo(control.x * scale, control.y * scale, start.x * scale, start.y * scale);
    shape.AddClosePath();
}

} // namespace

bool TPDFTrueTypeParserImpl::GlyphRange(int glyph, std::size_t& start,
                                        std::size_t& length) const noexcept
{
    if (glyph < 0 || glyph >= GlyphCount)
        return false;
    const auto index = static_cast<std::size_t>(glyph);
    std::int64_t current = 0, next = 0;
    if (Head.IndexToLocFormat == 0) {
        current = std::int64_t{Bytes.U16(Loca + 2 * index)} * 2;
        next = std::int64_t{Bytes.U16(Loca + 2 * index + 2)} * 2;
    } else if (Head.IndexToLocFormat == 1) {
        // Long offsets above 0xFFFFFF count as 0.
        auto read = [this](std::size_t at) {
            const std::uint32_t value = Bytes.U32(at);
            return value > 0xFFFFFF ? std::int64_t{0} : std::int64_t{value};
        };
        current = read(Loca + 4 * index);
        next = read(Loca + 4 * index + 4);
    }
    if (next - current < 1 || Glyf >= Bytes.Size ||
        static_cast<std::size_t>(current) >= Bytes.Size - Glyf)
        return false;
    start = Glyf + static_cast<std::size_t>(current);
    length = static_cast<std::size_t>(next - current);
    return true;
}

TPDFTTGlyph TPDFTrueTypeParser::ReadGlyph(int glyph) const
{
    TPDFTTGlyph record;
    std::size_t pos = 0, length = 0;
    if (!FImpl || !FImpl->GlyphRange(glyph, pos, length))
        return record;
    const TTTBytes& bytes = FImpl->Bytes;
    const std::size_t recordEnd = pos + length;
    const std::int32_t contours = bytes.S16(pos);
    record.XMin = bytes.S16(pos + 2);
    record.YMin = bytes.S16(pos + 4);
    record.XMax = bytes.S16(pos + 6);
    record.YMax = bytes.S16(pos + 8);
    pos += 10;
    if (contours > 0) {
        // The points of a simple glyph lie inside its own record. A record whose contours run
        // past its 'loca' range is damaged and draws nothing, rather than taking the next
        // glyph's bytes or zero padding for tens of thousands of points.
        if (pos + 2 * static_cast<std::size_t>(contours) + 2 > recordEnd)
            return TPDFTTGlyph{};
        record.NumberOfContours = contours;
        record.EndPoints.resize(static_cast<std::size_t>(contours));
        std::size_t points = 0;
        for (std::uint16_t& end : record.EndPoints) {
            end = static_cast<std::uint16_t>(bytes.U16(pos));
            pos += 2;
            points = std::max<std::size_t>(points, std::size_t{end} + 1);
        }
        pos += bytes.U16(pos) + 2; // instructions are skipped
        // Two flag bytes describe at most 256 points: more points than the rest of the record
        // can describe cannot be sound.
        if (pos > recordEnd || points > (recordEnd - pos) * 128)
            return TPDFTTGlyph{};
        // At most 65,536 points (16-bit end points).
        record.Flags.resize(points);
        for (std::size_t i = 0; i < points; ++i) {
            const auto flag = static_cast<std::uint8_t>(bytes.U8(pos++));
            record.Flags[i] = flag;
            if (flag & 0x08) {
                std::uint32_t repeat = bytes.U8(pos++);
                for (; repeat > 0 && i + 1 < points; --repeat)
                    record.Flags[++i] = flag;
            }
        }
        auto readAxis = [&](std::vector<std::int32_t>& values, std::uint8_t shortBit,
                            std::uint8_t sameBit) {
            values.resize(points);
            std::int32_t value = 0;
            for (std::size_t i = 0; i < points; ++i) {
                const std::uint8_t flag = record.Flags[i];
                if (flag & shortBit) {
                    const auto delta = static_cast<std::int32_t>(bytes.U8(pos++));
                    value += (flag & sameBit) ? delta : -delta;
                } else if (!(flag & sameBit)) {
                    value += bytes.S16(pos);
                    pos += 2;
                }
                values[i] = value;
            }
        };
        readAxis(record.X, 0x02, 0x10);
        readAxis(record.Y, 0x04, 0x20);
        if (pos > recordEnd)
            return TPDFTTGlyph{};
        return record;
    }
    // A composite. Components are read only inside the glyph's own record: an empty glyph
    // stored as a bare header must not take the next glyph's bytes for components.
    std::uint32_t flags = 0;
    do {
        if (record.Components.size() >= MaxComponents || pos + 4 > recordEnd)
            break;
        TPDFTTGlyphComponent component;
        flags = bytes.U16(pos);
        component.Flags = static_cast<int>(flags);
        component.GlyphIndex = static_cast<int>(bytes.U16(pos + 2));
        pos += 4;
        if (flags & 0x0001) {
            component.Arg1 = bytes.S16(pos);
            component.Arg2 = bytes.S16(pos + 2);
            pos += 4;
        } else {
            component.Arg1 = static_cast<std::int8_t>(bytes.U8(pos));
            component.Arg2 = static_cast<std::int8_t>(bytes.U8(pos + 1));
            pos += 2;
        }
        if (flags & 0x0008) {
            component.XScale = component.YScale = F2Dot14(bytes.S16(pos));
            pos += 2;
        } else if (flags & 0x0040) {
            component.XScale = F2Dot14(bytes.S16(pos));
            component.YScale = F2Dot14(bytes.S16(pos + 2));
            pos += 4;
        } else if (flags & 0x0080) {
            component.XScale = F2Dot14(bytes.S16(pos));
            component.Scale01 = F2Dot14(bytes.S16(pos + 2));
            component.Scale10 = F2Dot14(bytes.S16(pos + 4));
            component.YScale = F2Dot14(bytes.S16(pos + 6));
            pos += 8;
        }
        record.Components.push_back(component);
    } while (flags & 0x0020);
    return record;
}

bool TPDFTrueTypeParser::BuildGlyphShape(int glyph, TPDFGenericShape& shape) const
{
    if (!FImpl || glyph < 0 || glyph >= FImpl->GlyphCount)
        return false;
    TTTBuild build;
    build.Parser = this;
    TTTOutline outline;
    build.Collect(glyph, 0, outline);
    const double scale = 1000.0 / FImpl->Head.UnitsPerEm;
    for (const auto& [first, last] : outline.Contours)
        EmitContour(outline.Points, first, last, scale, shape);
    return true;
}

} // namespace vintrel
