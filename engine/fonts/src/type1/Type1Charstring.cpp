// The outline builder shared by both charstring formats, and the Type 1 charstring
// interpreter (Adobe Type 1 Font Format, chapter 6).
#include "type1/Type1Internal.h"

#include <algorithm>

namespace vintrel::type1 {

// Moves the pen to the side bearing and clears the accent origin. Only the first sbw or hsbw sets
// the advance width, so in a seac glyph the width comes from the seac glyph's own hsbw and the
// base's later hsbw leaves it as it is.
void TOutlineBuilder::SideBearing(double sbx, double sby, double wx)
{
    // The accent of a seac keeps the position the seac gave it.
    if (FAccent)
        return;
    FX = sbx;
    FY = sby;
    FSbx = sbx;
    FSby = sby;
    FOriginX = 0;
    FOriginY = 0;
    if (!FWidthSet) {
        FWidth = wx;
        FWidthSet = true;
    }
}

// Scales in place. FX and FY stay in charstring units, and only the coordinates written to the
// shape are scaled.
void TOutlineBuilder::Point(double& x, double& y) const
{
    x *= FScale;
    y *= FScale;
}

// Emits the moveto lazily, at the first drawing operator. A run of moves therefore yields one
// moveto at the final pen position, and a move with no drawing after it yields none.
void TOutlineBuilder::StartFigure()
{
    if (FOpen)
        return;
    double x = FX, y = FY;
    Point(x, y);
    FShape.AddMoveTo(x, y);
    FOpen = true;
}

// Closes any open figure, then shifts the pen without writing anything. The moveto comes later
// from StartFigure.
void TOutlineBuilder::MoveBy(double dx, double dy)
{
    ClosePath();
    FX += dx;
    FY += dy;
}

void TOutlineBuilder::LineBy(double dx, double dy)
{
    StartFigure();
    FX += dx;
    FY += dy;
    double x = FX, y = FY;
    Point(x, y);
    FShape.AddLineTo(x, y);
}

// Each delta is relative to the point before it. From (0,0) with 10,0,0,10,10,0 the control points
// are (10,0) and (10,10) and the end is (20,10).
void TOutlineBuilder::CurveBy(double d1, double d2, double d3, double d4, double d5, double d6)
{
    StartFigure();
    double x1 = FX + d1, y1 = FY + d2;
    double x2 = x1 + d3, y2 = y1 + d4;
    FX = x2 + d5;
    FY = y2 + d6;
    double x3 = FX, y3 = FY;
    Point(x1, y1);
    Point(x2, y2);
    Point(x3, y3);
    FShape.AddCurveTo(x1, y1, x2, y2, x3, y3);
}

void TOutlineBuilder::ClosePath()
{
    if (!FOpen)
        return;
    FShape.AddClosePath();
    FOpen = false;
}

// The origin is zero except while an accent is drawn after Seac. There it turns the accent's
// absolute coordinates into positions within the composed glyph.
void TOutlineBuilder::SetCurrentPoint(double x, double y)
{
    FX = x + FOriginX;
    FY = y + FOriginY;
}

// The 14 values are the seven move pairs recorded during flex. The first pair is the reference
// point, and the six pairs after it chain as the two curves' deltas.
void TOutlineBuilder::Flex(const double* points)
{
    // The first curve's first control point is relative to current + reference delta.
    StartFigure();
    FX += points[0];
    FY += points[1];
    CurveBy(points[2], points[3], points[4], points[5], points[6], points[7]);
    CurveBy(points[8], points[9], points[10], points[11], points[12], points[13]);
}

void TOutlineBuilder::CurvePair(const double* d)
{
    CurveBy(d[0], d[1], d[2], d[3], d[4], d[5]);
    CurveBy(d[6], d[7], d[8], d[9], d[10], d[11]);
}

// The accent is placed at its offset plus the base's side bearing. FAccent then makes the accent's
// own hsbw leave the pen there. For example, with sbx 50, asb 20 and adx 100, the pen starts at x
// 150 and the origin is 130.
void TOutlineBuilder::Seac(double asb, double adx, double ady)
{
    ClosePath();
    FAccent = true;
    FX = adx + FSbx;
    FY = ady + FSby;
    // Absolute positions of the accent (setcurrentpoint) are relative to its own origin.
    FOriginX = adx + FSbx - asb;
    FOriginY = ady + FSby;
}

// Closes the last figure and marks the glyph as finished.
void TOutlineBuilder::EndChar()
{
    ClosePath();
    FEndChar = true;
}

namespace {

// Return means a subroutine returned or its bytes ran out. End means endchar or seac finished the
// glyph. Fail means the run is aborted.
enum class TRun { Return, End, Fail };

class TType1Interpreter
{
public:
    TType1Interpreter(const TFontProgram& font, TOutlineBuilder& builder)
        : FFont(font), FBuilder(builder)
    {
    }

    TRun Run(std::span<const std::uint8_t> code, int depth);

private:
    // An overflow returns false, and the caller turns that into Fail.
    bool Push(double value)
    {
        if (FCount >= Type1StackSize)
            return false;
        FStack[static_cast<std::size_t>(FCount++)] = value;
        return true;
    }
    // Argument i of an operator taking n operands from the top; missing ones read as 0.
    double Arg(int i, int n) const
    {
        const int base = FCount >= n ? FCount - n : 0;
        const int at = base + i;
        return at < FCount ? FStack[static_cast<std::size_t>(at)] : 0.0;
    }
    // An empty stack pops 0, so operators never read below the bottom.
    double Pop() { return FCount > 0 ? FStack[static_cast<std::size_t>(--FCount)] : 0.0; }
    void Move(double dx, double dy);
    TRun CallOtherSubr();
    TRun Seac();
    // Run before each seac component. FBudget and FInSeac are kept, so the budget covers the whole
    // composed glyph.
    void ResetState()
    {
        FCount = 0;
        FPSCount = 0;
        FFlex = false;
        FFlexCounter = 0;
    }

    const TFontProgram& FFont;
    TOutlineBuilder& FBuilder;
    std::array<double, Type1StackSize> FStack{};
    int FCount = 0;
    // The PostScript stack that othersubr results are popped from by operator 12 17.
    std::array<double, Type1StackSize> FPS{};
    int FPSCount = 0;
    bool FFlex = false;
    int FFlexCounter = 0;
    std::array<double, 14> FFlexPoints{};
    // Decremented once per token across nested subroutines and seac parts, which bounds looping or
    // very long charstrings.
    int FBudget = GlyphOperationBudget;
    bool FInSeac = false;
};

void TType1Interpreter::Move(double dx, double dy)
{
    // During flex a move only records its delta in slot FFlexCounter, which othersubr 2 advances.
    // Slots past the seventh are dropped, and the pen does not move.
    if (FFlex) {
        if (FFlexCounter >= 0 && FFlexCounter < 7) {
            FFlexPoints[static_cast<std::size_t>(FFlexCounter * 2)] = dx;
            FFlexPoints[static_cast<std::size_t>(FFlexCounter * 2 + 1)] = dy;
        }
        return;
    }
    FBuilder.MoveBy(dx, dy);
}

TRun TType1Interpreter::CallOtherSubr()
{
    // The othersubr number is on top, with the argument count below it. The count is clamped to
    // the operands actually present.
    const int number = OperandToInt(Pop());
    int argCount = OperandToInt(Pop(), 0);
    argCount = std::clamp(argCount, 0, FCount);
    // Arguments go to the PostScript stack in reverse order, so pops return them in the order
    // they were written.
    for (int i = 0; i < argCount; ++i) {
        if (FPSCount >= Type1StackSize)
            return TRun::Fail;
        FPS[static_cast<std::size_t>(FPSCount++)] = FStack[static_cast<std::size_t>(--FCount)];
    }
    switch (number) {
    case 0:
        // flexheight x y: the end point stays for the two pops that follow.
        if (argCount >= 1)
            --FPSCount;
        // The curves are drawn only when exactly seven moves were recorded. Otherwise the recorded
        // moves are discarded.
        if (FFlex && FFlexCounter == 7)
            FBuilder.Flex(FFlexPoints.data());
        FFlex = false;
        break;
    case 1:
        FFlex = true;
        FFlexCounter = 0;
        break;
    case 2:
        // Advances to the next flex slot, so the seven moves fill slots 0 to 6 and leave the
        // counter at 7.
        if (FFlex)
            ++FFlexCounter;
        break;
    case 3:
        // Hint replacement is not done: return 3 so that the font calls its empty Subrs 3.
        FPSCount -= argCount;
        if (FPSCount >= Type1StackSize)
            return TRun::Fail;
        FPS[static_cast<std::size_t>(FPSCount++)] = 3;
        break;
    // Other othersubrs leave their arguments on the PostScript stack for the pops that follow.
    default:
        break;
    }
    return TRun::Return;
}

TRun TType1Interpreter::Seac()
{
    // seac's operands are asb, adx, ady, bchar and achar. The two character codes are looked up by
    // their StandardEncoding names.
    const double asb = Arg(0, 5), adx = Arg(1, 5), ady = Arg(2, 5);
    const int bchar = OperandToInt(Arg(3, 5)), achar = OperandToInt(Arg(4, 5));
    FCount = 0;
    // An accented part that is itself accented would recurse.
    if (FInSeac)
        return TRun::Fail;
    const int base = FFont.FindName(StandardEncodingName(bchar));
    const int accent = FFont.FindName(StandardEncodingName(achar));
    if (base < 0 || accent < 0)
        return TRun::End;
    FInSeac = true;
    ResetState();
    // The base runs first, with its hsbw setting the side bearing that Seac then uses to place the
    // accent.
    if (Run(FFont.Bytes(FFont.CharStrings[static_cast<std::size_t>(base)]), 0) == TRun::Fail)
        return TRun::Fail;
    FBuilder.Seac(asb, adx, ady);
    ResetState();
    if (Run(FFont.Bytes(FFont.CharStrings[static_cast<std::size_t>(accent)]), 0) == TRun::Fail)
        return TRun::Fail;
    // End stops the enclosing Run, so nothing after seac is interpreted.
    return TRun::End;
}

TRun TType1Interpreter::Run(std::span<const std::uint8_t> code, int depth)
{
    std::size_t pos = 0;
    const std::size_t size = code.size();
    // Bytes past the end read as 0, so a truncated number decodes with zeros.
    auto byteAt = [&](std::size_t at) -> int { return at < size ? code[at] : 0; };
    while (pos < size) {
        if (--FBudget < 0)
            return TRun::Fail;
        const int v = code[pos++];
        if (v >= 32) {
            double value;
            if (v <= 246) {
                // Example values: 139 gives 0; 247 followed by 0 gives 108; 250 followed by 255
                // gives 1131; 251 followed by 0 gives -108; 255 is followed by a signed 32-bit
                // integer.
                value = v - 139;
            } else if (v <= 250) {
                value = (v - 247) * 256 + byteAt(pos) + 108;
                ++pos;
            } else if (v <= 254) {
                value = -(v - 251) * 256 - byteAt(pos) - 108;
                ++pos;
            } else {
                const std::uint32_t raw = (static_cast<std::uint32_t>(byteAt(pos)) << 24) |
                                          (static_cast<std::uint32_t>(byteAt(pos + 1)) << 16) |
                                          (static_cast<std::uint32_t>(byteAt(pos + 2)) << 8) |
                                          static_cast<std::uint32_t>(byteAt(pos + 3));
                value = static_cast<std::int32_t>(raw);
                pos += 4;
            }
            if (!Push(value))
                return TRun::Fail;
            continue;
        }
        // Each operator reads its operands from the stack top and then clears the stack.
        switch (v) {
        case 4: // vmoveto
            Move(0, Arg(0, 1));
            FCount = 0;
            break;
        case 5: // rlineto
            FBuilder.LineBy(Arg(0, 2), Arg(1, 2));
            FCount = 0;
            break;
        case 6: // hlineto
            FBuilder.LineBy(Arg(0, 1), 0);
            FCount = 0;
            break;
        case 7: // vlineto
            FBuilder.LineBy(0, Arg(0, 1));
            FCount = 0;
            break;
        case 8: // rrcurveto
            FBuilder.CurveBy(Arg(0, 6), Arg(1, 6), Arg(2, 6), Arg(3, 6), Arg(4, 6), Arg(5, 6));
            FCount = 0;
            break;
        case 9: // closepath
            FBuilder.ClosePath();
            FCount = 0;
            break;
        case 10: { // callsubr
            const double number = Pop();
            // A fractional number truncates to its index, and NaN fails both comparisons.
            if (depth + 1 > MaxSubrDepth ||
                !(number >= 0 && number < static_cast<double>(FFont.Subrs.size())))
                return TRun::Fail;
            const TRun result =
                Run(FFont.Bytes(FFont.Subrs[static_cast<std::size_t>(number)]), depth + 1);
            // End propagates, so an endchar inside a subroutine ends the whole glyph.
            if (result != TRun::Return)
                return result;
            break;
        }
        case 11: // return
            return TRun::Return;
        case 12: {
            // A missing second byte reads as 0 and falls to the default case.
            const int op = byteAt(pos);
            ++pos;
            switch (op) {
            case 6:
                return Seac();
            case 7: // sbw
                FBuilder.SideBearing(Arg(0, 4), Arg(1, 4), Arg(2, 4));
                FCount = 0;
                break;
            case 12: { // div
                const double b = Pop();
                const double a = Pop();
                // Division by zero gives 0. The two pops leave room, so this push always fits.
                Push(b == 0 ? 0.0 : a / b);
                break;
            }
            case 16:
                if (CallOtherSubr() == TRun::Fail)
                    return TRun::Fail;
                break;
            case 17: // pop
                // Moves the top of the PostScript stack onto the operand stack, or 0 when it is
                // empty.
                if (!Push(FPSCount > 0 ? FPS[static_cast<std::size_t>(--FPSCount)] : 0.0))
                    return TRun::Fail;
                break;
            case 33: // setcurrentpoint
                FBuilder.SetCurrentPoint(Arg(0, 2), Arg(1, 2));
                FCount = 0;
                break;
            default: // dotsection, vstem3, hstem3 and unknown operators
                FCount = 0;
                break;
            }
            break;
        }
        case 13: // hsbw
            // hsbw has no vertical side bearing.
            FBuilder.SideBearing(Arg(0, 2), 0, Arg(1, 2));
            FCount = 0;
            break;
        case 14: // endchar
            FBuilder.EndChar();
            return TRun::End;
        case 21: // rmoveto
            Move(Arg(0, 2), Arg(1, 2));
            FCount = 0;
            break;
        case 22: // hmoveto
            Move(Arg(0, 1), 0);
            FCount = 0;
            break;
        case 30: // vhcurveto
            // vhcurveto starts vertical and ends horizontal; hvcurveto below is the reverse.
            FBuilder.CurveBy(0, Arg(0, 4), Arg(1, 4), Arg(2, 4), Arg(3, 4), 0);
            FCount = 0;
            break;
        case 31: // hvcurveto
            FBuilder.CurveBy(Arg(0, 4), 0, Arg(1, 4), Arg(2, 4), 0, Arg(3, 4));
            FCount = 0;
            break;
        default: // hstem, vstem and unknown operators
            FCount = 0;
            break;
        }
    }
    return TRun::Return;
}

} // namespace

bool RunType1Glyph(const TFontProgram& font, int glyph, TOutlineBuilder& builder)
{
    // An index outside CharStrings draws nothing and reports failure.
    if (glyph < 0 || static_cast<std::size_t>(glyph) >= font.CharStrings.size())
        return false;
    TType1Interpreter interpreter(font, builder);
    const TRun result =
        interpreter.Run(font.Bytes(font.CharStrings[static_cast<std::size_t>(glyph)]), 0);
    // Both End and Return count as success, so a charstring without endchar still keeps its drawn
    // outline.
    return result != TRun::Fail;
}

} // namespace vintrel::type1
