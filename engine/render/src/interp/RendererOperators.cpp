// Operators of the interpreter: graphics state, paths, painting, colour and text state.
#include "vintrel/render/Renderer.h"

#include "interp/RendererRun.h"


#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace vintrel {

namespace {

constexpr std::uint32_t OperatorKey(std::string_view op) noexcept
{
    // The length goes in the top byte and up to the first three characters in the three bytes
    // below it, so every token of at most three characters gets its own key; "cm", for example,
    // gives 0x02000000 | 'c' << 16 | 'm' << 8.
    std::uint32_t key = static_cast<std::uint32_t>(op.size()) << 24;
    for (std::size_t i = 0; i < op.size() && i < 3; ++i)
        key |= static_cast<std::uint32_t>(static_cast<unsigned char>(op[i])) << (16 - 8 * i);
    return key;
}

// Operators with an action; every other word (BX, EX, MP, DP, ri, i, d0 ...) is pushed.
constexpr std::array<std::string_view, 65> Operators = {
    "q",  "Q",  "cm", "w",  "J",  "j",  "M",   "d",  "d1",  "gs",  "m",   "l",   "c",
    "v",  "y",  "h",  "re", "S",  "s",  "f",   "F",  "f*",  "B",   "B*",  "b",   "b*",
    "n",  "W",  "W*", "CS", "cs", "SC", "SCN", "sc", "scn", "G",   "g",   "RG",  "rg",
    "K",  "k",  "sh", "BT", "Tf", "Tm", "Td",  "TD", "T*",  "Tz",  "Ts",  "Tr",  "Tc",
    "Tw", "TL", "Tj", "TJ", "'",  "\"", "[",   "Do", "BI",  "BMC", "BDC", "EMC", "ET"};

// Builds the operator keys once, at compile time, in ascending order so that IsOperatorToken can
// binary-search them.
constexpr std::array<std::uint32_t, Operators.size()> SortedOperatorKeys()
{
    std::array<std::uint32_t, Operators.size()> keys{};
    for (std::size_t i = 0; i < Operators.size(); ++i)
        keys[i] = OperatorKey(Operators[i]);
    std::sort(keys.begin(), keys.end());
    return keys;
}

constexpr auto OperatorKeys = SortedOperatorKeys();

// NaN and infinities become 0, so a broken number cannot poison a matrix, a coordinate or a text
// parameter.
double Finite(double value) noexcept
{
    return std::isfinite(value) ? value : 0.0;
}

} // namespace

bool IsOperatorToken(std::string_view token) noexcept
{
    // Longer words can never be operators of the table, and OperatorKey only looks at three
    // characters, so they are turned away before the search.
    if (token.size() > 3)
        return false;
    return std::binary_search(OperatorKeys.begin(), OperatorKeys.end(), OperatorKey(token));
}

void TPDFRenderer::SaveState()
{
    // Past the depth bound the save is only counted; the matching Q then consumes that count in
    // RestoreState instead of popping a real entry, so q and Q stay paired.
    if (FStateDepth >= MaxGraphicsStateDepth) {
        ++FIgnoredSaves;
        return;
    }
    if (FCanvas != nullptr)
        FState.ClipState = FCanvas->SaveClip();
    FState.CTM = FCTM;
    // Slots are reused when the stack already holds more entries than the current depth;
    // RenderContent trims the vector back to its saved depth when a run ends.
    if (FStateStack.size() <= static_cast<std::size_t>(FStateDepth))
        FStateStack.push_back(FState);
    else
        FStateStack[static_cast<std::size_t>(FStateDepth)] = FState;
    ++FStateDepth;
}

void TPDFRenderer::RestoreState(bool reselectFont)
{
    // A Q that matches a save dropped by the depth bound restores nothing.
    if (FIgnoredSaves > 0) {
        --FIgnoredSaves;
        return;
    }
    // The floor is the depth at which the current run began, so an unbalanced Q cannot pop a state
    // saved by the caller's content; at the floor the current state's clip and CTM are reapplied
    // instead.
    if (FStateDepth > FStateFloor) {
        --FStateDepth;
        FState = FStateStack[static_cast<std::size_t>(FStateDepth)];
    }
    if (FCanvas != nullptr)
        FCanvas->RestoreClip(FState.ClipState);
    FCTM = FState.CTM;
    SyncTransparency();
    // Q passes true so that the font of the restored state is selected again; DrawGlyphProcedure
    // passes false.
    if (reselectFont && TextShower != nullptr)
        TextShower->SelectStateFont(*this);
}

void TPDFRenderer::ApplyPen()
{
    TPDFGenericCanvas& canvas = *FCanvas;
    canvas.SetStrokeAlpha(FState.StrokeAlpha);
    canvas.SetStrokeColor(FState.StrokeColor);
    const double width = FState.LineWidth;
    // The width is mapped as the user-space vector (0, width) through the linear part of the CTM;
    // with a CTM scaling by 2, a width of 1 becomes hypot(0, 2) = 2.
    canvas.SetLineWidth(std::hypot(FCTM.c * width, FCTM.d * width));
    canvas.SetPenShape(FCTM.a, FCTM.b, FCTM.c, FCTM.d, width);
    if (FState.DashArray == nullptr || FState.DashArray->empty()) {
        canvas.SetDash({}, 0);
    } else if (width > 0) {
        // The surface measures dashes in multiples of the pen width.
        const std::vector<double>& dashes = *FState.DashArray;
        std::array<double, 64> scaled{};
        const std::size_t count = std::min(dashes.size(), scaled.size());
        // Only the first 64 entries are kept; with a width of 2, the dash array [6 2] becomes [3
        // 1] and the phase is halved too.
        for (std::size_t i = 0; i < count; ++i)
            scaled[i] = dashes[i] / width;
        canvas.SetDash(std::span<const double>(scaled.data(), count), FState.DashPhase / width);
    } else {
        // With a width of zero or less, no division is possible and the lengths go to the canvas
        // unscaled.
        canvas.SetDash(*FState.DashArray, FState.DashPhase);
    }
    canvas.SetLineJoin(FState.LineJoin);
    canvas.SetLineCap(FState.LineCap);
    canvas.SetMiterLimit(FState.MiterLimit);
    if (canvas.WantsDeviceColors())
        canvas.SetStrokeDeviceColor(FState.StrokeDevice);
    // Pattern paint is resolved only after the plain colour has been set, so that the paint handed
    // to the canvas belongs to the current pattern.
    if (FState.StrokePattern.Pattern != nullptr)
        ResolvePatternPaint(true);
    canvas.SetStrokePaint(FState.StrokePattern.Paint);
}

void TPDFRenderer::ApplyBrush(int fillRule)
{
    // Set up in the same order as the pen: alpha, rule, colour, device colour when the canvas asks
    // for it, and then pattern paint.
    FCanvas->SetFillAlpha(FState.FillAlpha);
    FCanvas->SetFillRule(fillRule);
    FCanvas->SetFillColor(FState.FillColor);
    if (FCanvas->WantsDeviceColors())
        FCanvas->SetFillDeviceColor(FState.FillDevice);
    if (FState.FillPattern.Pattern != nullptr)
        ResolvePatternPaint(false);
    FCanvas->SetFillPaint(FState.FillPattern.Paint);
}

void TPDFRenderer::Paint(TRun& run, bool stroke, bool fill, int rule, bool close)
{
    TPDFGenericCanvas& canvas = *run.Canvas;
    // Pen and brush are set up even for hidden content; only the paint itself is replaced.
    // They settle pattern colours: a pattern that cannot be painted is skipped, and the other
    // half of a fill-and-stroke still is painted.
    if (stroke && (FState.StrokePattern.Pattern != nullptr || !FState.StrokeSkip))
        ApplyPen();
    if (fill)
        ApplyBrush(rule);
    // These flags are read only after the pen and brush are applied, so any skip settled while a
    // pattern colour was resolved is taken into account.
    const bool doStroke = stroke && !FState.StrokeSkip;
    const bool doFill = fill && !FState.FillSkip;
    // The path is closed before it is painted, so s and b stroke the closing segment too.
    if (close)
        canvas.ClosePath();
    if (!FVisible || (!doStroke && !doFill))
        canvas.EndPath();
    else if (doStroke && doFill)
        canvas.FillStrokePath();
    else if (doStroke)
        canvas.StrokePath();
    else
        canvas.FillPath();
    // Whatever was painted or dropped, the next m or re starts a new path.
    run.PathOpen = false;
}

void TPDFRenderer::SetColorOperator(TRun& run, bool stroke, TPDFColorSpace* space)
{
    if (space == nullptr)
        return;
    if (space->Family() == TPDFColorFamily::Pattern) {
        SetPatternColor(run, stroke, *space);
        return;
    }
    std::array<double, MaxColorComponents> components{};
    const int count = std::min(space->ComponentCount(), MaxColorComponents);
    // Operands are popped from the last to the first, so "1 0 0 rg" fills components 0, 1 and 2
    // with 1, 0 and 0.
    for (int i = count - 1; i >= 0; --i)
        components[static_cast<std::size_t>(i)] = run.PopNumber();
    // Under a d1 lock the operands are still popped so the stack stays balanced; only the colour
    // change is dropped.
    if (run.ColorLocked)
        return;
    TPDFColorValue value = FColorSpaces.SetColor(
        *space, std::span<const double>(components.data(), static_cast<std::size_t>(count)));
    // A plain colour replaces any pattern previously set on the same side.
    if (stroke) {
        FState.StrokePattern = {};
        FState.StrokeColor = value.Color;
        FState.StrokeSkip = value.Skip;
        FState.StrokeDevice = std::move(value.Device);
    } else {
        FState.FillPattern = {};
        FState.FillColor = value.Color;
        FState.FillSkip = value.Skip;
        FState.FillDevice = std::move(value.Device);
    }
}

void TPDFRenderer::ExecuteOperator(TRun& run, std::string_view op)
{
    TPDFGenericCanvas& canvas = *run.Canvas;
    // Coordinates are made finite before they are mapped; the current point in FState is kept in
    // mapped coordinates.
    auto point = [&](double x, double y) { return MapPoint(Finite(x), Finite(y)); };
    const char c0 = op[0];
    const char c1 = op.size() > 1 ? op[1] : '\0';
    const char c2 = op.size() > 2 ? op[2] : '\0';
    // Dispatch is by first character and then by the second and third, which is enough because
    // only words of the operator table reach this method.
    switch (c0) {
    case 'q':
        SaveState();
        return;
    case 'Q':
        RestoreState(true);
        return;
    case 'c':
        if (c1 == 'm') {
            const double f = run.PopNumber(), e = run.PopNumber(), d = run.PopNumber();
            const double cc = run.PopNumber(), b = run.PopNumber(), a = run.PopNumber();
            // The new matrix is multiplied in front of the current CTM, so its coordinates are
            // taken in the current user space.
            FCTM = MatrixMultiply(
                SetMatrix(Finite(a), Finite(b), Finite(cc), Finite(d), Finite(e), Finite(f)), FCTM);
            FState.CTM = FCTM;
            SyncCanvasMatrix();
        } else if (c1 == 's') {
            // The name is popped even under a d1 lock, and the space is then left as it was.
            TPDFColorSpace& space = FColorSpaces.Resolve(run.PopText(), FResources);
            if (!run.ColorLocked) {
                FState.FillColorSpace = &space;
                FState.FillPattern = {};
                // Selecting a space sets its initial colour (ISO 32000-1 8.6.8).
                TPDFColorValue initial = FColorSpaces.InitialColor(space);
                FState.FillColor = initial.Color;
                FState.FillSkip = initial.Skip;
                FState.FillDevice = std::move(initial.Device);
            }
        } else {
            // The c operator: six operands popped in reverse, and the end point becomes the
            // current point.
            const double y3 = run.PopNumber(), x3 = run.PopNumber(), y2 = run.PopNumber();
            const double x2 = run.PopNumber(), y1 = run.PopNumber(), x1 = run.PopNumber();
            const TPDFPoint p1 = point(x1, y1), p2 = point(x2, y2), p3 = point(x3, y3);
            canvas.CurveTo(p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
            FState.CurrentX = p3.x;
            FState.CurrentY = p3.y;
        }
        return;
    case 'w': {
        const double width = Finite(run.PopNumber());
        // A zero width becomes 72 / DPI units, which is 0.5 at a DPI of 144; a negative width
        // counts as its absolute value.
        FState.LineWidth = width == 0 ? 72.0 / DPI : std::fabs(width);
        return;
    }
    case 'J':
        FState.LineCap = RoundToInt32(run.PopNumber());
        return;
    case 'j':
        FState.LineJoin = RoundToInt32(run.PopNumber());
        return;
    case 'M':
        FState.MiterLimit = Finite(run.PopNumber());
        return;
    case 'd':
        if (c1 == '1') {
            // A d1 glyph keeps the colours given by the text showing it, so every colour operator
            // later in this run leaves them alone.
            run.ColorLocked = true;
            return;
        }
        {
            // For "[3 2] 0 d", the "[" operator pushed 3 and 2 with ArrayCount 2, and the phase 0
            // is on top of them.
            FState.DashPhase = Finite(run.PopNumber());
            // The array's entries were pushed by the last "[" and are popped here.
            const int count = std::clamp(run.ArrayCount, 0, static_cast<int>(run.Operands.size()));
            const std::size_t first = run.Operands.size() - static_cast<std::size_t>(count);
            std::vector<double> dashes;
            dashes.reserve(static_cast<std::size_t>(count) * 2);
            for (std::size_t i = first; i < run.Operands.size(); ++i)
                dashes.push_back(Finite(TextToNumber(run.Operands[i])));
            run.Operands.resize(first);
            run.ArrayCount = 0;
            // An odd count is repeated once, so [3] becomes [3 3]; this is why the reserve doubled
            // the count.
            if (dashes.size() % 2 == 1) {
                const std::size_t n = dashes.size();
                for (std::size_t i = 0; i < n; ++i)
                    dashes.push_back(dashes[i]);
            }
            // A negative entry or only zeros draws solid (ISO 32000-1 8.4.3.6).
            bool anyPositive = false;
            bool anyNegative = false;
            for (double v : dashes) {
                anyPositive = anyPositive || v > 0;
                anyNegative = anyNegative || v < 0;
            }
            // The dash array is shared between saved states rather than copied per q.
            if (!anyPositive || anyNegative)
                FState.DashArray.reset();
            else
                FState.DashArray = std::make_shared<const std::vector<double>>(std::move(dashes));
        }
        return;
    case 'g':
        if (c1 == 's') {
            ApplyExtGState(run.PopText());
            return;
        }
        if (!run.ColorLocked)
            FState.FillColorSpace = &FColorSpaces.DeviceGray();
        // Under a lock the space stays as it was, but SetColorOperator still pops the gray
        // operand.
        SetColorOperator(run, false, &FColorSpaces.DeviceGray());
        return;
    case 'G':
        if (!run.ColorLocked)
            FState.StrokeColorSpace = &FColorSpaces.DeviceGray();
        SetColorOperator(run, true, &FColorSpaces.DeviceGray());
        return;
    case 'm': {
        const double y = run.PopNumber(), x = run.PopNumber();
        // A path is started only by the first m; later ones add subpaths to the open path.
        if (!run.PathOpen) {
            canvas.NewPath();
            run.PathOpen = true;
        }
        const TPDFPoint p = point(x, y);
        canvas.MoveTo(p.x, p.y);
        FState.CurrentX = p.x;
        FState.CurrentY = p.y;
        return;
    }
    case 'l': {
        const double y = run.PopNumber(), x = run.PopNumber();
        const TPDFPoint p = point(x, y);
        canvas.LineTo(p.x, p.y);
        FState.CurrentX = p.x;
        FState.CurrentY = p.y;
        return;
    }
    case 'v': {
        const double y3 = run.PopNumber(), x3 = run.PopNumber(), y2 = run.PopNumber();
        const double x2 = run.PopNumber();
        const TPDFPoint p2 = point(x2, y2), p3 = point(x3, y3);
        // The current point is already mapped, so it goes to the canvas as it is as the first
        // control point.
        canvas.CurveTo(FState.CurrentX, FState.CurrentY, p2.x, p2.y, p3.x, p3.y);
        FState.CurrentX = p3.x;
        FState.CurrentY = p3.y;
        return;
    }
    case 'y': {
        const double y3 = run.PopNumber(), x3 = run.PopNumber(), y1 = run.PopNumber();
        const double x1 = run.PopNumber();
        const TPDFPoint p1 = point(x1, y1), p3 = point(x3, y3);
        // The y operator repeats the end point as the second control point.
        canvas.CurveTo(p1.x, p1.y, p3.x, p3.y, p3.x, p3.y);
        FState.CurrentX = p3.x;
        FState.CurrentY = p3.y;
        return;
    }
    case 'h':
        canvas.ClosePath();
        return;
    case 'r':
        if (c1 == 'e') {
            const double h = run.PopNumber(), w = run.PopNumber(), y = run.PopNumber();
            const double x = run.PopNumber();
            // The rectangle can start a path just like m.
            if (!run.PathOpen) {
                canvas.NewPath();
                run.PathOpen = true;
            }
            // Each corner is mapped separately, so a rotated or skewed CTM gives the right
            // quadrilateral; afterwards the current point is the rectangle's start.
            const TPDFPoint p0 = point(x, y), p1 = point(x + w, y), p2 = point(x + w, y + h),
                            p3 = point(x, y + h);
            canvas.MoveTo(p0.x, p0.y);
            canvas.LineTo(p1.x, p1.y);
            canvas.LineTo(p2.x, p2.y);
            canvas.LineTo(p3.x, p3.y);
            canvas.ClosePath();
            FState.CurrentX = p0.x;
            FState.CurrentY = p0.y;
        } else if (c1 == 'g') {
            if (!run.ColorLocked)
                FState.FillColorSpace = &FColorSpaces.DeviceRGB();
            SetColorOperator(run, false, &FColorSpaces.DeviceRGB());
        }
        return;
    case 'R':
        if (!run.ColorLocked)
            FState.StrokeColorSpace = &FColorSpaces.DeviceRGB();
        SetColorOperator(run, true, &FColorSpaces.DeviceRGB());
        return;
    case 'k':
        if (!run.ColorLocked)
            FState.FillColorSpace = &FColorSpaces.DeviceCMYK();
        SetColorOperator(run, false, &FColorSpaces.DeviceCMYK());
        return;
    case 'K':
        if (!run.ColorLocked)
            FState.StrokeColorSpace = &FColorSpaces.DeviceCMYK();
        SetColorOperator(run, true, &FColorSpaces.DeviceCMYK());
        return;
    case 'S':
        if (c1 == '\0') {
            Paint(run, true, false, FillRuleNonZero, false);
        } else if (c1 == 'C') {
            SetColorOperator(run, true, FState.StrokeColorSpace);
        }
        return;
    case 's':
        if (c1 == '\0') {
            Paint(run, true, false, FillRuleNonZero, true);
        } else if (c1 == 'c') {
            SetColorOperator(run, false, FState.FillColorSpace);
        } else if (c1 == 'h') {
            PaintShading(run);
        }
        return;
    case 'f':
    case 'F':
        // The F operator is handled exactly like f.
        Paint(run, false, true, c1 == '*' ? FillRuleEvenOdd : FillRuleNonZero, false);
        return;
    case 'B':
        if (c1 == 'T') {
            // Each BT starts with identity text and line matrices.
            FState.TextMatrix = TPDFMatrix();
            FState.TextLineMatrix = TPDFMatrix();
            if (TextShower != nullptr)
                TextShower->BeginText(*this);
        } else if (c1 == 'I') {
            DrawInlineImage(run);
        } else if (c1 == 'M' || c1 == 'D') {
            BeginMarkedContent(run, c1 == 'D');
        } else {
            Paint(run, true, true, c1 == '*' ? FillRuleEvenOdd : FillRuleNonZero, false);
        }
        return;
    case 'b':
        Paint(run, true, true, c1 == '*' ? FillRuleEvenOdd : FillRuleNonZero, true);
        return;
    case 'n':
        // Ends the path without painting it, unlike Paint, which can still fill or stroke.
        canvas.EndPath();
        run.PathOpen = false;
        return;
    case 'W':
        // Only the rule is passed on here; the path stays open for the painting or n operator that
        // follows.
        canvas.SetClipPending(c1 == '*' ? FillRuleEvenOdd : FillRuleNonZero);
        return;
    case 'C':
        if (c1 == 'S') {
            TPDFColorSpace& space = FColorSpaces.Resolve(run.PopText(), FResources);
            if (!run.ColorLocked) {
                FState.StrokeColorSpace = &space;
                FState.StrokePattern = {};
                TPDFColorValue initial = FColorSpaces.InitialColor(space);
                FState.StrokeColor = initial.Color;
                FState.StrokeSkip = initial.Skip;
                FState.StrokeDevice = std::move(initial.Device);
            }
        }
        return;
    case 'E':
        if (c1 == 'T' && c2 == '\0') {
            if (TextShower != nullptr)
                TextShower->EndText(*this);
        } else if (c1 == 'M' && c2 == 'C') {
            // An EMC with no matching BMC or BDC makes content visible; otherwise the visibility
            // stored by the matching begin is restored.
            if (run.MarkedContent.empty()) {
                FVisible = true;
            } else {
                FVisible = run.MarkedContent.back();
                run.MarkedContent.pop_back();
            }
        }
        return;
    case 'D':
        DrawXObject(run, run.PopText());
        return;
    case '[': {
        run.ArrayCount = 0;
        for (;;) {
            // Entries are read directly off the scanner up to "]" or the end of the content, and
            // left on the stack for d and TJ, which use ArrayCount to find them.
            const std::string_view token = run.NextToken();
            if (token.empty() || token == "]")
                break;
            run.Push(token);
            ++run.ArrayCount;
        }
        return;
    }
    case 'T':
        break;
    case '\'':
    case '"':
        break;
    default:
        return;
    }

    // Text operators.
    auto moveLine = [&](double tx, double ty) {
        // The translation is applied in front of the line matrix, so it moves in text space; with
        // a line matrix that scales by 2, "10 0 Td" moves 20 units.
        FState.TextLineMatrix =
            MatrixMultiply(SetMatrix(1, 0, 0, 1, Finite(tx), Finite(ty)), FState.TextLineMatrix);
        FState.TextMatrix = FState.TextLineMatrix;
    };
    auto show = [&]() {
        // The last count operands are passed without being popped; nothing is shown when there is
        // no text shower or no operand.
        const int count = std::clamp(run.ArrayCount, 0, static_cast<int>(run.Operands.size()));
        if (TextShower != nullptr && count > 0)
            TextShower->ShowText(
                *this, std::span<const std::string_view>(run.Operands.data() + run.Operands.size() -
                                                             static_cast<std::size_t>(count),
                                                         static_cast<std::size_t>(count)));
        run.ArrayCount = 0;
    };
    if (c0 == '\'') {
        // The ' operator is T* followed by a Tj of its one string operand.
        moveLine(0, -FState.Leading);
        run.ArrayCount = 1;
        show();
        return;
    }
    if (c0 == '"') {
        moveLine(0, -FState.Leading);
        // The operands are word spacing, char spacing and the string; the string is popped first
        // and pushed back so show finds it on top.
        const std::string_view text = run.PopText();
        FState.CharSpacing = Finite(run.PopNumber());
        FState.WordSpacing = Finite(run.PopNumber());
        run.Push(text);
        run.ArrayCount = 1;
        show();
        return;
    }
    switch (c1) {
    case 'f': {
        // The size is on top of the stack and the font name beneath it.
        const double size = run.PopNumber();
        FState.FontSize = Finite(size);
        FState.FontResourceName = std::string(run.PopText());
        if (TextShower != nullptr)
            TextShower->SelectStateFont(*this);
        return;
    }
    case 'm': {
        const double f = run.PopNumber(), e = run.PopNumber(), d = run.PopNumber();
        const double cc = run.PopNumber(), b = run.PopNumber(), a = run.PopNumber();
        // Tm replaces both matrices rather than multiplying them onto the current ones.
        FState.TextMatrix =
            SetMatrix(Finite(a), Finite(b), Finite(cc), Finite(d), Finite(e), Finite(f));
        FState.TextLineMatrix = FState.TextMatrix;
        return;
    }
    case 'd': {
        const double ty = run.PopNumber(), tx = run.PopNumber();
        moveLine(tx, ty);
        return;
    }
    case 'D': {
        const double ty = run.PopNumber(), tx = run.PopNumber();
        // "0 -14 TD" sets the leading to 14 before it moves down the line.
        FState.Leading = -Finite(ty);
        moveLine(tx, ty);
        return;
    }
    case '*':
        moveLine(0, -FState.Leading);
        return;
    case 'z':
        FState.HorizontalScaling = Finite(run.PopNumber());
        return;
    case 's':
        FState.TextRise = Finite(run.PopNumber());
        return;
    case 'r':
        // The render mode is rounded; DrawGlyphProcedure uses modes 1 and 5 to pick which colour a
        // d1 glyph is painted in.
        FState.RenderMode = RoundToInt32(run.PopNumber());
        return;
    case 'c':
        FState.CharSpacing = Finite(run.PopNumber());
        return;
    case 'w':
        FState.WordSpacing = Finite(run.PopNumber());
        return;
    case 'L':
        FState.Leading = Finite(run.PopNumber());
        return;
    case 'j':
        // The Tj operator shows only its top operand; TJ relies on the count left by the preceding
        // "[".
        run.ArrayCount = 1;
        show();
        return;
    case 'J':
        show();
        return;
    default:
        return;
    }
}

} // namespace vintrel
