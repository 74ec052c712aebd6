// The Type 2 charstring interpreter (Adobe Technical Note 5177).
#include "type1/Type1Internal.h"

#include <algorithm>
#include <cmath>

namespace vintrel::type1 {

namespace {

// Return means the code ran out or hit return and the caller goes on; End means endchar finished
// the glyph and unwinds every subroutine level; Fail aborts the whole glyph.
enum class TRun { Return, End, Fail };

// Subroutine numbers are stored minus a bias that depends on the size of the list.
int SubrBias(std::size_t count) noexcept
{
    // E.g. a list of 100 subroutines has bias 107, so operand -107 calls entry 0 and operand 0
    // calls entry 107.
    if (count < 1240)
        return 107;
    if (count < 33900)
        return 1131;
    return 32768;
}

// Interprets one glyph against a builder; the operand stack, stem count, width state and operation
// budget are members, so they carry across nested subroutine calls and across both parts of an
// accented glyph.
class TType2Interpreter
{
public:
    TType2Interpreter(const TFontProgram& font, TOutlineBuilder& builder, int glyph)
        : FFont(font), FBuilder(builder)
    {
        SelectFD(glyph);
    }

    TRun Run(std::span<const std::uint8_t> code, int depth);
    TRun RunGlyph(int glyph);

    bool HasWidth = false;
    double Width = 0;

private:
    // A non-CID font always uses its single Private DICT; a CID-keyed font starts from an empty
    // local list and the top widths, and switches to the glyph's Font DICT only when FDSelect and
    // the FD tables cover it.
    void SelectFD(int glyph)
    {
        FLocal = &FFont.Subrs;
        FWidths = FFont.Widths;
        if (!FFont.CIDKeyed)
            return;
        // A shared empty list keeps FLocal non-null, so callsubr in an uncovered CID glyph fails
        // its index check.
        static const std::vector<TSpan> none;
        FLocal = &none;
        const std::size_t g = static_cast<std::size_t>(glyph);
        if (glyph < 0 || g >= FFont.FDSelect.size())
            return;
        const std::size_t fd = FFont.FDSelect[g];
        if (fd < FFont.FDSubrs.size())
            FLocal = &FFont.FDSubrs[fd];
        if (fd < FFont.FDWidths.size())
            FWidths = FFont.FDWidths[fd];
    }
    // Refuses a push past Type2StackSize and reports it, so callers can fail the glyph.
    bool Push(double value)
    {
        if (FCount >= Type2StackSize)
            return false;
        FStack[static_cast<std::size_t>(FCount++)] = value;
        return true;
    }
    // Out-of-range reads give 0, so an operator with too few operands draws with zeros rather than
    // stale stack slots.
    double At(int i) const
    {
        return i >= 0 && i < FCount ? FStack[static_cast<std::size_t>(i)] : 0.0;
    }
    // Popping an empty stack yields 0 and leaves the count at 0.
    double Pop() { return FCount > 0 ? FStack[static_cast<std::size_t>(--FCount)] : 0.0; }
    // The first stack-clearing operator may carry the advance width as an extra first
    // operand; returns the index of the first real operand.
    int TakeWidth(bool hasExtra)
    {
        // Only the first stack-clearing operator of a glyph decides the width; every later call
        // returns 0 and treats all operands as real ones.
        if (FWidthChecked)
            return 0;
        FWidthChecked = true;
        if (hasExtra && FCount > 0) {
            // RunGlyph does not clear HasWidth, so the parts of an accented glyph never replace
            // the width the accented glyph set. Example: NominalWidthX 500 and a leading 20 give
            // width 520.
            if (!HasWidth) {
                Width = FWidths.NominalWidthX + FStack[0];
                HasWidth = true;
            }
            return 1;
        }
        // Without the extra operand the width is the Private DICT's DefaultWidthX.
        if (!HasWidth) {
            Width = FWidths.DefaultWidthX;
            HasWidth = true;
        }
        return 0;
    }
    // Each pair of operands is one stem; e.g. five operands with the first taken as width count (5
    // - 1) / 2 = 2 stems, which later sizes hintmask data.
    void Stems(int first) { FStems += (FCount - first) / 2; }
    void LineSeries(int first, bool horizontal);
    void CurveSeries(int first, bool horizontalFirst);
    TRun Escape(int op);
    TRun EndChar(int first);

    const TFontProgram& FFont;
    TOutlineBuilder& FBuilder;
    const std::vector<TSpan>* FLocal = nullptr;
    TPrivateWidths FWidths;
    std::array<double, Type2StackSize> FStack{};
    int FCount = 0;
    // Storage for put and get; put ignores indices outside it and get reads them as 0.
    std::array<double, 33> FTransient{};
    int FStems = 0;
    bool FWidthChecked = false;
    // Counts down once per step in Run, shared across subroutines and seac parts and never
    // refilled, so a looping charstring ends in Fail.
    int FBudget = GlyphOperationBudget;
    // Set while the parts of an accented glyph run, so a part that is itself accented fails.
    bool FInSeac = false;
    // A fixed seed makes random yield the same sequence for every glyph, so output is repeatable.
    std::uint32_t FRandom = 0x2545F491u;
};

// Operands alternate between horizontal and vertical lines; hlineto 10 20 30 gives (10,0), (0,20),
// (30,0).
void TType2Interpreter::LineSeries(int first, bool horizontal)
{
    for (int i = first; i < FCount; ++i) {
        if (horizontal)
            FBuilder.LineBy(At(i), 0);
        else
            FBuilder.LineBy(0, At(i));
        horizontal = !horizontal;
    }
}

// hvcurveto and vhcurveto: curves alternating between horizontal and vertical tangents; the
// last curve takes a fifth operand when exactly five remain.
void TType2Interpreter::CurveSeries(int first, bool horizontal)
{
    // E.g. hvcurveto with nine operands draws a curve from the first four and, since five then
    // remain, a final curve using the fifth; with six operands one curve is drawn and the last two
    // are ignored.
    int i = first;
    while (FCount - i >= 4) {
        const bool last = FCount - i == 5;
        const double extra = last ? At(i + 4) : 0.0;
        // A curve that starts horizontal ends vertical, so its last delta is (extra, dy3); a
        // vertical start is the mirror case.
        if (horizontal)
            FBuilder.CurveBy(At(i), 0, At(i + 1), At(i + 2), extra, At(i + 3));
        else
            FBuilder.CurveBy(0, At(i), At(i + 1), At(i + 2), At(i + 3), extra);
        i += last ? 5 : 4;
        horizontal = !horizontal;
    }
}

// Four or more operands after the width mean an accented glyph built from two StandardEncoding
// characters; fewer just end the outline.
TRun TType2Interpreter::EndChar(int first)
{
    if (FCount - first >= 4) {
        // Accented glyph: adx ady bchar achar, parts found by their StandardEncoding names.
        const double adx = At(first), ady = At(first + 1);
        const int bchar = OperandToInt(At(first + 2));
        const int achar = OperandToInt(At(first + 3));
        FCount = 0;
        // An accent nested inside a part makes the glyph fail rather than recurse.
        if (FInSeac)
            return TRun::Fail;
        const int base = FFont.FindName(StandardEncodingName(bchar));
        const int accent = FFont.FindName(StandardEncodingName(achar));
        // A part missing from the font ends the glyph with neither part drawn, which still counts
        // as success.
        if (base < 0 || accent < 0)
            return TRun::End;
        FInSeac = true;
        // Each RunGlyph call reselects the Font DICT for that part and restarts hint counting;
        // between the two parts the builder receives the accent offset adx, ady.
        if (RunGlyph(base) == TRun::Fail)
            return TRun::Fail;
        FBuilder.Seac(0, adx, ady);
        if (RunGlyph(accent) == TRun::Fail)
            return TRun::Fail;
        return TRun::End;
    }
    FCount = 0;
    FBuilder.EndChar();
    return TRun::End;
}

TRun TType2Interpreter::RunGlyph(int glyph)
{
    // Out-of-range glyph indices fail; stack, stem count and width check restart per glyph, while
    // the budget and any width found carry over.
    if (glyph < 0 || static_cast<std::size_t>(glyph) >= FFont.CharStrings.size())
        return TRun::Fail;
    SelectFD(glyph);
    FCount = 0;
    FStems = 0;
    FWidthChecked = false;
    // Type 2 charstrings carry no side bearing, so each outline starts from a zero origin.
    FBuilder.SideBearing(0, 0, 0);
    const TRun result = Run(FFont.Bytes(FFont.CharStrings[static_cast<std::size_t>(glyph)]), 0);
    // Reaching the end of the code without endchar still counts as a finished glyph.
    return result == TRun::Fail ? TRun::Fail : TRun::End;
}

TRun TType2Interpreter::Escape(int op)
{
    // Missing operands pop as 0; a push that fails on a full stack is ignored here except in dup
    // and index, which fail the glyph.
    switch (op) {
    case 3: { // and
        const double b = Pop(), a = Pop();
        Push(a != 0 && b != 0 ? 1 : 0);
        break;
    }
    case 4: { // or
        const double b = Pop(), a = Pop();
        Push(a != 0 || b != 0 ? 1 : 0);
        break;
    }
    case 5: // not
        Push(Pop() == 0 ? 1 : 0);
        break;
    case 9: // abs
        Push(std::fabs(Pop()));
        break;
    case 10: { // add
        const double b = Pop(), a = Pop();
        Push(a + b);
        break;
    }
    case 11: { // sub
        const double b = Pop(), a = Pop();
        Push(a - b);
        break;
    }
    case 12: { // div
        const double b = Pop(), a = Pop();
        // Division by zero gives 0 instead of an infinity.
        Push(b == 0 ? 0.0 : a / b);
        break;
    }
    case 14: // neg
        Push(-Pop());
        break;
    case 15: { // eq
        const double b = Pop(), a = Pop();
        Push(a == b ? 1 : 0);
        break;
    }
    case 18: // drop
        Pop();
        break;
    case 20: { // put
        const double index = Pop(), value = Pop();
        if (index >= 0 && index < static_cast<double>(FTransient.size()))
            FTransient[static_cast<std::size_t>(index)] = value;
        break;
    }
    case 21: { // get
        const double index = Pop();
        Push(index >= 0 && index < static_cast<double>(FTransient.size())
                 ? FTransient[static_cast<std::size_t>(index)]
                 : 0.0);
        break;
    }
    case 22: { // ifelse
        const double v2 = Pop(), v1 = Pop(), s2 = Pop(), s1 = Pop();
        // Pushes s1 when v1 <= v2, otherwise s2.
        Push(v1 <= v2 ? s1 : s2);
        break;
    }
    case 23: // random, in (0, 1]
        // A 32-bit linear congruential step; the top 24 bits plus one over 16777216 give a value
        // from 1/16777216 up to exactly 1.
        FRandom = FRandom * 1664525u + 1013904223u;
        Push((static_cast<double>(FRandom >> 8) + 1.0) / 16777216.0);
        break;
    case 24: { // mul
        const double b = Pop(), a = Pop();
        Push(a * b);
        break;
    }
    case 26: { // sqrt
        const double a = Pop();
        // A negative argument gives 0.
        Push(a < 0 ? 0.0 : std::sqrt(a));
        break;
    }
    case 27: { // dup
        const double a = Pop();
        Push(a);
        // The first push always succeeds because it follows a pop or starts from an empty stack;
        // only the second can overflow.
        if (!Push(a))
            return TRun::Fail;
        break;
    }
    case 28: { // exch
        const double b = Pop(), a = Pop();
        Push(b);
        Push(a);
        break;
    }
    case 29: { // index
        const double i = Pop();
        // An empty stack gets a 0.
        if (FCount == 0)
            return Push(0) ? TRun::Return : TRun::Fail;
        // Index 0 copies the top element and i copies the one i places below it; an index at or
        // past the count copies the bottom and a negative one copies the top. E.g. with a b c, 1
        // index pushes b.
        int at = FCount - 1;
        if (i > 0)
            at = i < FCount ? FCount - 1 - static_cast<int>(i) : 0;
        if (!Push(FStack[static_cast<std::size_t>(at)]))
            return TRun::Fail;
        break;
    }
    case 30: { // roll
        const double jValue = Pop();
        const double nValue = Pop();
        // n must lie between 0 and the count and |j| be at most 1e6 so the conversions to int are
        // defined; otherwise both operands are consumed and nothing moves.
        if (!(nValue > 0 && nValue <= FCount) || !(std::fabs(jValue) <= 1e6))
            break;
        // A count below one (0.5 passes the test above) rolls nothing.
        const int n = static_cast<int>(nValue);
        if (n < 1)
            break;
        // Example: stack 1 2 3 4 with 3 1 roll gives 1 4 2 3; j = -1 becomes 2 and gives 1 3 4 2.
        int j = static_cast<int>(jValue) % n;
        if (j < 0)
            j += n;
        double* base = FStack.data() + (FCount - n);
        std::rotate(base, base + (n - j), base + n);
        break;
    }
    case 34: { // hflex
        const int f = TakeWidth(false);
        // The second point rises by dy2 and the fifth falls by the same amount, so the pair ends
        // level with its start.
        const double d[12] = {At(f),     0, At(f + 1), At(f + 2),  At(f + 3), 0,
                              At(f + 4), 0, At(f + 5), -At(f + 2), At(f + 6), 0};
        FBuilder.CurvePair(d);
        FCount = 0;
        break;
    }
    case 35: { // flex
        const int f = TakeWidth(false);
        double d[12];
        // The thirteenth operand, the flex depth, is not read.
        for (int i = 0; i < 12; ++i)
            d[i] = At(f + i);
        FBuilder.CurvePair(d);
        FCount = 0;
        break;
    }
    case 36: { // hflex1: ends at the starting height
        const int f = TakeWidth(false);
        // Operands are dx1 dy1 dx2 dy2 dx3 dx4 dx5 dy5 dx6; the final dy cancels the three
        // vertical moves.
        const double dy1 = At(f + 1), dy2 = At(f + 3), dy5 = At(f + 7);
        const double d[12] = {At(f),     dy1, At(f + 2), dy2, At(f + 4), 0,
                              At(f + 5), 0,   At(f + 6), dy5, At(f + 8), -(dy1 + dy2 + dy5)};
        FBuilder.CurvePair(d);
        FCount = 0;
        break;
    }
    case 37: { // flex1: the last point ends at the start height or the start position
        const int f = TakeWidth(false);
        double d[12];
        double dx = 0, dy = 0;
        for (int i = 0; i < 10; i += 2) {
            d[i] = At(f + i);
            d[i + 1] = At(f + i + 1);
            dx += d[i];
            dy += d[i + 1];
        }
        // Whichever axis moved further over the first five points takes the last operand and the
        // other returns to the start; e.g. a dx sum of 100 and dy sum of 10 end with dy -10.
        if (std::fabs(dx) > std::fabs(dy)) {
            d[10] = At(f + 10);
            d[11] = -dy;
        } else {
            d[10] = -dx;
            d[11] = At(f + 10);
        }
        FBuilder.CurvePair(d);
        FCount = 0;
        break;
    }
    default: // dotsection and reserved operators
        FCount = 0;
        break;
    }
    return TRun::Return;
}

TRun TType2Interpreter::Run(std::span<const std::uint8_t> code, int depth)
{
    std::size_t pos = 0;
    const std::size_t size = code.size();
    // Reads past the end give 0, so a charstring cut inside a number yields a truncated value
    // instead of reading beyond the span.
    auto byteAt = [&](std::size_t at) -> int { return at < size ? code[at] : 0; };
    while (pos < size) {
        // Each step, operand or operator, costs one unit of the shared budget.
        if (--FBudget < 0)
            return TRun::Fail;
        const int v = code[pos++];
        // Bytes from 32 up, and 28, are operands; everything else is an operator.
        if (v >= 32 || v == 28) {
            double value;
            // Examples: 139 is 0, 247 0 is 108, 251 0 is -108, and 255 00 01 80 00 is the 16.16
            // value 1.5.
            if (v == 28) {
                value = static_cast<std::int16_t>((byteAt(pos) << 8) | byteAt(pos + 1));
                pos += 2;
            } else if (v <= 246) {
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
                value = static_cast<std::int32_t>(raw) / 65536.0;
                pos += 4;
            }
            if (!Push(value))
                return TRun::Fail;
            continue;
        }
        switch (v) {
        case 1:  // hstem
        case 3:  // vstem
        case 18: // hstemhm
        case 23: // vstemhm
            // Stems come in pairs, so an odd count means a leading width.
            Stems(TakeWidth(FCount % 2 == 1));
            FCount = 0;
            break;
        case 19:   // hintmask
        case 20: { // cntrmask
            // Operands left before the mask are vertical stems.
            Stems(TakeWidth(FCount % 2 == 1));
            FCount = 0;
            // One mask bit per stem, rounded up to whole bytes with at least one; e.g. 9 stems
            // skip 2 bytes. The mask itself is skipped unread.
            const std::size_t bytes = static_cast<std::size_t>(std::max(1, (FStems + 7) / 8));
            pos += bytes;
            break;
        }
        case 21: { // rmoveto
            // rmoveto takes two operands, so a third marks the width; hmoveto and vmoveto take
            // one.
            const int f = TakeWidth(FCount > 2);
            FBuilder.MoveBy(At(f), At(f + 1));
            FCount = 0;
            break;
        }
        case 22: { // hmoveto
            const int f = TakeWidth(FCount > 1);
            FBuilder.MoveBy(At(f), 0);
            FCount = 0;
            break;
        }
        case 4: { // vmoveto
            const int f = TakeWidth(FCount > 1);
            FBuilder.MoveBy(0, At(f));
            FCount = 0;
            break;
        }
        case 5: { // rlineto
            const int f = TakeWidth(false);
            // Operands are taken in pairs; an unpaired last one is dropped.
            for (int i = f; i + 1 < FCount; i += 2)
                FBuilder.LineBy(At(i), At(i + 1));
            FCount = 0;
            break;
        }
        case 6: // hlineto
        case 7: // vlineto
            LineSeries(TakeWidth(false), v == 6);
            FCount = 0;
            break;
        case 8: { // rrcurveto
            const int f = TakeWidth(false);
            for (int i = f; i + 5 < FCount; i += 6)
                FBuilder.CurveBy(At(i), At(i + 1), At(i + 2), At(i + 3), At(i + 4), At(i + 5));
            FCount = 0;
            break;
        }
        case 24: { // rcurveline
            const int f = TakeWidth(false);
            int i = f;
            // Curves are drawn while at least eight operands remain, so a final line is left;
            // eight operands give one curve then one line.
            for (; FCount - i >= 8; i += 6)
                FBuilder.CurveBy(At(i), At(i + 1), At(i + 2), At(i + 3), At(i + 4), At(i + 5));
            if (FCount - i >= 2)
                FBuilder.LineBy(At(i), At(i + 1));
            FCount = 0;
            break;
        }
        case 25: { // rlinecurve
            const int f = TakeWidth(false);
            int i = f;
            // Lines are drawn while eight or more remain, leaving six for the closing curve; ten
            // operands give two lines and a curve.
            for (; FCount - i >= 8; i += 2)
                FBuilder.LineBy(At(i), At(i + 1));
            if (FCount - i >= 6)
                FBuilder.CurveBy(At(i), At(i + 1), At(i + 2), At(i + 3), At(i + 4), At(i + 5));
            FCount = 0;
            break;
        }
        case 26: { // vvcurveto
            int i = TakeWidth(false);
            double dx1 = 0;
            // A count one above a multiple of four carries a leading dx1 for the first curve only;
            // five operands give one curve starting with that dx1.
            if ((FCount - i) % 4 == 1)
                dx1 = At(i++);
            for (; FCount - i >= 4; i += 4) {
                FBuilder.CurveBy(dx1, At(i), At(i + 1), At(i + 2), 0, At(i + 3));
                dx1 = 0;
            }
            FCount = 0;
            break;
        }
        case 27: { // hhcurveto
            int i = TakeWidth(false);
            double dy1 = 0;
            if ((FCount - i) % 4 == 1)
                dy1 = At(i++);
            for (; FCount - i >= 4; i += 4) {
                FBuilder.CurveBy(At(i), dy1, At(i + 1), At(i + 2), At(i + 3), 0);
                dy1 = 0;
            }
            FCount = 0;
            break;
        }
        case 30: // vhcurveto
        case 31: // hvcurveto
            CurveSeries(TakeWidth(false), v == 31);
            FCount = 0;
            break;
        case 10:   // callsubr
        case 29: { // callgsubr
            // callsubr uses the glyph's local list and callgsubr the global one; the top operand
            // plus that list's bias is the index.
            const std::vector<TSpan>& list = v == 10 ? *FLocal : FFont.GlobalSubrs;
            const double number = Pop() + SubrBias(list.size());
            // Nesting past MaxSubrDepth or an index outside the list fails the glyph.
            if (depth + 1 > MaxSubrDepth ||
                !(number >= 0 && number < static_cast<double>(list.size())))
                return TRun::Fail;
            const TRun result = Run(FFont.Bytes(list[static_cast<std::size_t>(number)]), depth + 1);
            // End from an endchar inside a subroutine, and Fail, both unwind to the glyph; only
            // Return continues here.
            if (result != TRun::Return)
                return result;
            break;
        }
        case 11: // return
            return TRun::Return;
        case 14: // endchar
            // endchar takes 0 or 4 operands, so 1 or 5 mark a leading width.
            return EndChar(TakeWidth(FCount == 1 || FCount == 5));
        case 12: {
            // The next byte names the two-byte operator; a missing byte reads 0.
            const int op = byteAt(pos);
            ++pos;
            if (Escape(op) == TRun::Fail)
                return TRun::Fail;
            break;
        }
        default: // reserved operators are skipped; their operands stay
            break;
        }
    }
    return TRun::Return;
}

} // namespace

// Runs one glyph; width is 0 when no stack-clearing operator ran. Returns false only on Fail, and
// segments emitted before a failure stay in the builder.
bool RunType2Glyph(const TFontProgram& font, int glyph, TOutlineBuilder& builder, double& width)
{
    TType2Interpreter interpreter(font, builder, glyph);
    const TRun result = interpreter.RunGlyph(glyph);
    width = interpreter.HasWidth ? interpreter.Width : 0.0;
    return result != TRun::Fail;
}

} // namespace vintrel::type1
