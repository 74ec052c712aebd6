// EPS output of text: each distinct glyph outline becomes one procedure of a dictionary, written
// before its first use, and every glyph shown calls it under its own matrix. A page of text
// then carries each letter's outline once instead of at every use.
#include "eps/EPSExport.h"

#include "eps/EPSCapture.h"
#include "eps/EPSFormat.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace vintrel {

namespace {

// A page with more distinct glyphs than this is damaged or a font specimen; the rest take the
// outline road, so the dictionary stays bounded.
constexpr std::size_t MaxGlyphProcedures = 20000;
// Outlines longer than this are drawings set as text: inline outlines cost the same.
constexpr std::size_t MaxGlyphCommands = 4096;

std::uint64_t HashOutline(std::span<const TShapeCommand> commands) noexcept
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    auto mix = [&hash](const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            hash ^= bytes[i];
            hash *= 0x100000001b3ULL;
        }
    };
    for (const TShapeCommand& c : commands) {
        mix(&c.Kind, sizeof c.Kind);
        for (const TPDFPoint& p : c.Points) {
            mix(&p.x, sizeof p.x);
            mix(&p.y, sizeof p.y);
        }
    }
    return hash;
}

// Seven significant digits: a glyph matrix maps font units (often 1/1000 or 1/2048 of the
// size) to points, so its entries are small, and six decimals would keep only three or four of
// their digits.
void AppendSignificant(std::string& out, double value)
{
    if (!std::isfinite(value))
        value = 0;
    if (std::fabs(value) < 1e-12)
        value = 0;
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      std::chars_format::general, 7);
    out.append(buffer, static_cast<std::size_t>(result.ptr - buffer));
    out += ' ';
}

bool Finite(const TPDFMatrix& m) noexcept
{
    return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) &&
           std::isfinite(m.e) && std::isfinite(m.f);
}

} // namespace

bool TPDFEPSExport::FillGlyph(const TPDFGenericShape& outline, const TPDFMatrix& matrix)
{
    // Text starts a path of its own: only one that holds points yet must keep them first.
    const bool pathHasPoints = FPathOpen && FPathX0 <= FPathX1;
    if (FCapture || pathHasPoints || PendingClip() != FillRuleUnset || State().FillPaint ||
        !(State().FillAlpha >= 1.0) || outline.Count() > MaxGlyphCommands)
        return false;
    // The glyph space relative to what the PostScript holds, written as PostScript reads it.
    const TPDFMatrix relative = MatrixMultiply(matrix, Top().Inverse);
    if (!Finite(relative))
        return false;
    std::string use = "[ ";
    for (double v : {relative.a, relative.b, relative.c, relative.d})
        AppendSignificant(use, v);
    for (double v : {relative.e, relative.f})
        AppendCoordinate(use, v);
    const TPDFMatrix written = ParseWrittenMatrix(use);
    // A collapsed glyph paints nothing here; the outline road collapses it as the raster does.
    if (!InvertMatrix(written))
        return false;

    const std::span<const TShapeCommand> commands = outline.Commands();
    bool paints = false;
    for (const TShapeCommand& c : commands)
        paints = paints || c.Kind == TShapeCommandKind::MoveTo;
    if (!paints)
        return true;

    const TGlyphKey key{&outline, HashOutline(commands)};
    std::size_t number = 0;
    if (const auto found = FGlyphs.find(key); found != FGlyphs.end()) {
        number = found->second;
    } else {
        if (FGlyphs.size() >= MaxGlyphProcedures)
            return false;
        if (FGlyphs.empty()) {
            // Defined at the first glyph, so pages without text keep the plain prolog.
            Emit("/VintrelGlyphs 256 dict def");
            Emit("/gd { gsave exch concat VintrelGlyphs exch get exec grestore } bind def");
        }
        number = FGlyphs.size() + 1;
        FGlyphs.emplace(key, number);
        WriteGlyphProcedure(commands, number);
    }
    if (Shadow())
        ShadowGlyph(outline, matrix);
    WriteFillColor();
    AddLine(use + "] /g" + std::to_string(number) + " gd");
    return true;
}

void TPDFEPSExport::WriteGlyphProcedure(std::span<const TShapeCommand> commands,
                                        std::size_t number)
{
    const std::string name = "g" + std::to_string(number);
    Emit("VintrelGlyphs /" + name + " {");
    // Glyph units carry three decimals: a thousandth of a unit is far below a device pixel
    // at any size text is read at.
    TPDFPoint current{0, 0};
    for (const TShapeCommand& c : commands) {
        std::string line;
        switch (c.Kind) {
        case TShapeCommandKind::MoveTo:
        case TShapeCommandKind::LineTo:
            AppendFixed(line, c.Points[0].x, 3);
            AppendFixed(line, c.Points[0].y, 3);
            line += c.Kind == TShapeCommandKind::MoveTo ? 'm' : 'l';
            current = c.Points[0];
            break;
        case TShapeCommandKind::CurveTo:
            for (const TPDFPoint& p : c.Points) {
                AppendFixed(line, p.x, 3);
                AppendFixed(line, p.y, 3);
            }
            line += 'c';
            current = c.Points[2];
            break;
        case TShapeCommandKind::QuadTo: {
            const TPDFPoint end = c.Points[1];
            const TCubicControls cubic = ElevateQuadratic(current, c.Points[0], end);
            for (const TPDFPoint& p : {cubic.First, cubic.Second, end}) {
                AppendFixed(line, p.x, 3);
                AppendFixed(line, p.y, 3);
            }
            line += 'c';
            current = end;
            break;
        }
        case TShapeCommandKind::ClosePath:
            line = "h";
            break;
        default:
            // Paint commands of a recorded shape: the procedure paints once, at its end.
            break;
        }
        if (!line.empty())
            Emit(std::move(line));
    }
    Emit("f } put");
}

} // namespace vintrel
