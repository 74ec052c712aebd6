/*
 * Compiles the text of a PostScript calculator program into a flat list of operations and
 * evaluates it on a fixed-size, typed operand stack. Compile feeds a tokenizer into a recursive
 * compiler that turns each if or ifelse into forward jumps over inlined procedure bodies, and
 * stores the result in FOps only on success. Execute pushes the inputs as reals, steps through
 * FOps while dispatching operators to helper functions, and copies the topmost entries to the
 * outputs. An operator failure, a non-finite result or a full stack makes evaluation return false.
 */
#include "vintrel/render/PostScriptCalculator.h"

#include "vintrel/reader/PDFObject.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <numbers>
#include <utility>

namespace vintrel {

// clang-format off
enum class TPostScriptCalculator::TOpCode : std::uint8_t {
    // PushReal, PushInt and PushBool carry their value in the op; JumpIfFalse and Jump carry a
    // count of ops to skip and are handled by Execute, not by Step.
    PushReal, PushInt, PushBool, Abs, Add, And, Atan, Bitshift, Ceiling, Copy, Cos, Cvi, Cvr, Div,
    Dup, Eq, Exch, Exp, Floor, Ge, Gt, Idiv, Index, Le, Ln, Log, Lt, Mod, Mul, Ne, Neg, Not, Or,
    Pop, Roll, Round, Sin, Sqrt, Sub, Truncate, Xor, JumpIfFalse, Jump
};
// clang-format on

namespace {

using TOp = TPostScriptCalculator::TOp;
using TOpCode = TPostScriptCalculator::TOpCode;

struct TOperatorName
{
    std::string_view Name;
    TOpCode Code;
};

// Searched linearly by TCompiler::Sequence; if, ifelse, true and false are not listed because the
// compiler handles them itself.
constexpr std::array<TOperatorName, 38> Operators = {{
    {"abs", TOpCode::Abs},
    {"add", TOpCode::Add},
    {"and", TOpCode::And},
    {"atan", TOpCode::Atan},
    {"bitshift", TOpCode::Bitshift},
    {"ceiling", TOpCode::Ceiling},
    {"copy", TOpCode::Copy},
    {"cos", TOpCode::Cos},
    {"cvi", TOpCode::Cvi},
    {"cvr", TOpCode::Cvr},
    {"div", TOpCode::Div},
    {"dup", TOpCode::Dup},
    {"eq", TOpCode::Eq},
    {"exch", TOpCode::Exch},
    {"exp", TOpCode::Exp},
    {"floor", TOpCode::Floor},
    {"ge", TOpCode::Ge},
    {"gt", TOpCode::Gt},
    {"idiv", TOpCode::Idiv},
    {"index", TOpCode::Index},
    {"le", TOpCode::Le},
    {"ln", TOpCode::Ln},
    {"log", TOpCode::Log},
    {"lt", TOpCode::Lt},
    {"mod", TOpCode::Mod},
    {"mul", TOpCode::Mul},
    {"ne", TOpCode::Ne},
    {"neg", TOpCode::Neg},
    {"not", TOpCode::Not},
    {"or", TOpCode::Or},
    {"pop", TOpCode::Pop},
    {"roll", TOpCode::Roll},
    {"round", TOpCode::Round},
    {"sin", TOpCode::Sin},
    {"sqrt", TOpCode::Sqrt},
    {"sub", TOpCode::Sub},
    {"truncate", TOpCode::Truncate},
    {"xor", TOpCode::Xor},
}};

// The PDF white-space characters: NUL, tab, line feed, form feed, carriage return and space.
bool IsSeparator(char c)
{
    return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}

class TTokenizer
{
public:
    explicit TTokenizer(std::string_view text) : FText(text) {}

    // The next token ("{" and "}" stand alone), or empty at the end.
    std::string_view Next()
    {
        // Skips separators and comments; a % comment runs up to the next line feed or carriage
        // return, which the following pass consumes as a separator.
        while (FPos < FText.size()) {
            const char c = FText[FPos];
            if (IsSeparator(c)) {
                ++FPos;
            } else if (c == '%') {
                while (FPos < FText.size() && FText[FPos] != '\n' && FText[FPos] != '\r')
                    ++FPos;
            } else {
                break;
            }
        }
        const std::size_t start = FPos;
        if (FPos < FText.size() && (FText[FPos] == '{' || FText[FPos] == '}'))
            return FText.substr(FPos++, 1);
        // A token ends at a separator, a brace or the start of a comment, so "{1 2 add}" splits
        // into the five tokens {, 1, 2, add and }.
        while (FPos < FText.size() && !IsSeparator(FText[FPos]) && FText[FPos] != '{' &&
               FText[FPos] != '}' && FText[FPos] != '%')
            ++FPos;
        return FText.substr(start, FPos - start);
    }

private:
    std::string_view FText;
    std::size_t FPos = 0;
};

// Integers that fit 32 bits become PushInt; anything else, including out-of-range integers such as
// 2147483648, becomes PushReal, with TextToNumber on the original token when std::from_chars
// rejects the text. The '+' is stripped because std::from_chars does not accept one; a lone "+" is
// left as it is.
TOp NumberOp(std::string_view token)
{
    std::string_view digits = token;
    if (digits.size() > 1 && digits[0] == '+')
        digits.remove_prefix(1);
    const char* end = digits.data() + digits.size();
    std::int32_t integer = 0;
    auto [intEnd, intError] = std::from_chars(digits.data(), end, integer);
    if (intError == std::errc() && intEnd == end)
        return {TOpCode::PushInt, 0, static_cast<double>(integer)};
    double real = 0;
    auto [realEnd, realError] = std::from_chars(digits.data(), end, real);
    if (realError != std::errc() || realEnd != end || !std::isfinite(real))
        real = TextToNumber(token);
    return {TOpCode::PushReal, 0, real};
}

// How a sequence stopped: at a closing brace, at the end of the text, or on a malformed construct.
enum class TParseEnd { Closed, End, Error };

class TCompiler
{
public:
    explicit TCompiler(std::string_view text) : FTokens(text) {}

    // Compiles tokens into out until a closing brace or the end of the text. A token starting with
    // a lowercase letter is a name, and a name that is neither true, false nor in Operators emits
    // no op; any other token is parsed as a number. Every token handled here, nested ones
    // included, counts towards MaxOperations through the shared FCount.
    TParseEnd Sequence(std::vector<TOp>& out, int depth)
    {
        for (;;) {
            const std::string_view token = FTokens.Next();
            if (token.empty())
                return TParseEnd::End;
            if (token == "}")
                return TParseEnd::Closed;
            if (token == "{") {
                if (!Conditional(out, depth))
                    return TParseEnd::Error;
            } else if (token[0] >= 'a' && token[0] <= 'z') {
                if (token == "if" || token == "ifelse")
                    return TParseEnd::Error; // a conditional without its procedures
                if (token == "true" || token == "false")
                    out.push_back({TOpCode::PushBool, 0, token == "true" ? 1.0 : 0.0});
                for (const TOperatorName& entry : Operators) {
                    if (entry.Name == token) {
                        out.push_back({entry.Code, 0, 0});
                        break;
                    }
                }
            } else {
                out.push_back(NumberOp(token));
            }
            if (++FCount > TPostScriptCalculator::MaxOperations)
                return TParseEnd::Error;
        }
    }

    // After "{": the procedure, then "if", or a second procedure and "ifelse". Procedures
    // exist only as operands of these two (ISO 32000-1 7.10.5.2).
    bool Conditional(std::vector<TOp>& out, int depth)
    {
        // Compile starts the program body at depth 1, so this bounds how deeply procedures nest.
        if (depth >= TPostScriptCalculator::MaxNesting)
            return false;
        // Each procedure is compiled into its own vector first, so that its length is known when
        // the jump in front of it is emitted.
        std::vector<TOp> first;
        if (Sequence(first, depth + 1) != TParseEnd::Closed)
            return false;
        std::string_view token = FTokens.Next();
        if (token == "if") {
            // Layout for if: JumpIfFalse n followed by the n ops of the body, which a false
            // condition skips.
            out.push_back({TOpCode::JumpIfFalse, static_cast<std::int32_t>(first.size()), 0});
            out.insert(out.end(), first.begin(), first.end());
            return true;
        }
        if (token != "{")
            return false;
        std::vector<TOp> second;
        if (Sequence(second, depth + 1) != TParseEnd::Closed || FTokens.Next() != "ifelse")
            return false;
        // Layout for ifelse: "{ 1 } { 2 3 } ifelse" becomes JumpIfFalse 2, push 1, Jump 2, push 2,
        // push 3; a false condition skips the first body and its Jump, and a true one runs the
        // first body and then jumps over the second.
        out.push_back({TOpCode::JumpIfFalse, static_cast<std::int32_t>(first.size() + 1), 0});
        out.insert(out.end(), first.begin(), first.end());
        out.push_back({TOpCode::Jump, static_cast<std::int32_t>(second.size()), 0});
        out.insert(out.end(), second.begin(), second.end());
        return true;
    }

private:
    TTokenizer FTokens;
    std::size_t FCount = 0;
};

// Each entry's kind, kept in an array parallel to the values; it chooses integer or real
// arithmetic and logical or bitwise operators.
enum class TKind : std::uint8_t { Real, Int, Bool };

// The operand stack: fixed size, so that evaluation never allocates.
class TStack
{
public:
    int Size = 0;
    std::array<double, TPostScriptCalculator::StackLimit> Values{};
    std::array<TKind, TPostScriptCalculator::StackLimit> Kinds{};

    // Non-finite values are refused, so an overflow or a NaN anywhere in the program, such as "-1
    // 0.5 exp", fails the evaluation instead of reaching the outputs.
    bool Push(double value, TKind kind)
    {
        if (Size >= TPostScriptCalculator::StackLimit || !std::isfinite(value))
            return false;
        Values[static_cast<std::size_t>(Size)] = value;
        Kinds[static_cast<std::size_t>(Size)] = kind;
        ++Size;
        return true;
    }
    bool PushReal(double value) { return Push(value, TKind::Real); }
    bool PushBool(bool value) { return Push(value ? 1.0 : 0.0, TKind::Bool); }
    // Integer results that leave the 32-bit range become reals, as in PostScript.
    bool PushInteger(std::int64_t value)
    {
        const bool fits = value >= INT32_MIN && value <= INT32_MAX;
        return Push(static_cast<double>(value), fits ? TKind::Int : TKind::Real);
    }
    bool Has(int count) const { return Size >= count; }
    // Reading below the bottom of the stack gives 0: missing operands are integer zeros slid
    // in under the entries present, so an operator sees the same values as popping an empty
    // stack would give. False only when the zeros would not fit.
    bool Ensure(int count)
    {
        if (Size >= count)
            return true;
        if (count > TPostScriptCalculator::StackLimit)
            return false;
        const auto missing = static_cast<std::size_t>(count - Size);
        // Entries move up from the top down so none is overwritten before it is copied. With only
        // 7 on the stack, Ensure(2) gives 0 below 7, so "7 sub" computes 0 - 7.
        for (auto i = static_cast<std::size_t>(Size); i-- > 0;) {
            Values[i + missing] = Values[i];
            Kinds[i + missing] = Kinds[i];
        }
        for (std::size_t i = 0; i < missing; ++i) {
            Values[i] = 0.0;
            Kinds[i] = TKind::Int;
        }
        Size = count;
        return true;
    }
    // Precondition: depth is below Size; callers Ensure or check enough entries first.
    double Top(int depth = 0) const { return Values[static_cast<std::size_t>(Size - 1 - depth)]; }
    TKind TopKind(int depth = 0) const { return Kinds[static_cast<std::size_t>(Size - 1 - depth)]; }
    bool IsIntegral(int depth) const { return TopKind(depth) != TKind::Real; }

    // Pops an integer operand: integers as they are, reals rounded half to even; a value
    // outside 32 bits fails. An empty stack gives 0.
    bool PopInt(std::int32_t& out)
    {
        if (Size < 1) {
            out = 0;
            return true;
        }
        // The value is popped even when it falls outside 32 bits and the call fails.
        const double value = std::nearbyint(Top());
        --Size;
        if (value < INT32_MIN || value > INT32_MAX)
            return false;
        out = static_cast<std::int32_t>(value);
        return true;
    }
    bool PopNumber(double& out)
    {
        if (Size < 1) {
            out = 0;
            return true;
        }
        out = Top();
        --Size;
        return true;
    }
};

// PostScript trigonometry works in degrees.
double Degrees(double radians)
{
    return radians * 180.0 / std::numbers::pi;
}
double Radians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

bool Arithmetic(TStack& stack, TOpCode code)
{
    if (!stack.Ensure(2))
        return false;
    // Booleans count as integral, so arithmetic on them uses their 0 or 1 as integers.
    const bool integral = stack.IsIntegral(0) && stack.IsIntegral(1);
    const double b = stack.Top(0);
    const double a = stack.Top(1);
    stack.Size -= 2;
    if (integral) {
        // Integer entries always hold 32-bit values, so their 64-bit sum or product cannot
        // overflow; PushInteger turns wider results into reals, so "65536 65536 mul" gives the
        // real 4294967296.
        const auto ia = static_cast<std::int64_t>(a);
        const auto ib = static_cast<std::int64_t>(b);
        return stack.PushInteger(code == TOpCode::Add   ? ia + ib
                                 : code == TOpCode::Sub ? ia - ib
                                                        : ia * ib);
    }
    return stack.PushReal(code == TOpCode::Add ? a + b : code == TOpCode::Sub ? a - b : a * b);
}

bool IntegerDivision(TStack& stack, TOpCode code)
{
    std::int32_t b = 0;
    std::int32_t a = 0;
    if (!stack.PopInt(b) || !stack.PopInt(a) || b == 0)
        return false;
    if (b == -1) // INT_MIN / -1 overflows; x mod -1 is always 0
        return code == TOpCode::Idiv ? a != INT32_MIN && stack.PushInteger(-std::int64_t{a})
                                     : stack.PushInteger(0);
    // C++ division truncates towards zero and the remainder takes the dividend's sign: "-7 2 idiv"
    // gives -3 and "-7 2 mod" gives -1.
    return stack.PushInteger(code == TOpCode::Idiv ? a / b : a % b);
}

bool Comparison(TStack& stack, TOpCode code)
{
    double b = 0;
    double a = 0;
    // Kinds are ignored, so booleans compare as 0 and 1 and "true 1 eq" is true.
    if (!stack.PopNumber(b) || !stack.PopNumber(a))
        return false;
    switch (code) {
    case TOpCode::Eq:
        return stack.PushBool(a == b);
    case TOpCode::Ne:
        return stack.PushBool(a != b);
    case TOpCode::Gt:
        return stack.PushBool(a > b);
    case TOpCode::Ge:
        return stack.PushBool(a >= b);
    case TOpCode::Lt:
        return stack.PushBool(a < b);
    default:
        return stack.PushBool(a <= b);
    }
}

// and, or, xor: logical on two booleans, bitwise on integers.
bool Bitwise(TStack& stack, TOpCode code)
{
    // Ensure runs before the kinds are read, so missing operands count as integer zeros, not
    // booleans.
    if (!stack.Ensure(2))
        return false;
    const bool logical = stack.TopKind(0) == TKind::Bool && stack.TopKind(1) == TKind::Bool;
    std::int32_t b = 0;
    std::int32_t a = 0;
    if (!stack.PopInt(b) || !stack.PopInt(a))
        return false;
    const std::int32_t result = code == TOpCode::And  ? (a & b)
                                : code == TOpCode::Or ? (a | b)
                                                      : (a ^ b);
    // Two booleans give a boolean, so "true false or" is true; otherwise the integer result is
    // pushed, so "5 3 xor" gives 6.
    return logical ? stack.PushBool(result != 0) : stack.PushInteger(result);
}

bool Unary(TStack& stack, TOpCode code)
{
    if (!stack.Ensure(1))
        return false;
    // For integral operands, ceiling, floor, round and truncate return the value unchanged;
    // negating -2147483648 or taking its abs yields a real through PushInteger.
    const bool integral = stack.IsIntegral(0);
    const double a = stack.Top();
    --stack.Size;
    switch (code) {
    case TOpCode::Neg:
        return integral ? stack.PushInteger(-static_cast<std::int64_t>(a)) : stack.PushReal(-a);
    case TOpCode::Abs:
        return integral ? stack.PushInteger(std::abs(static_cast<std::int64_t>(a)))
                        : stack.PushReal(std::fabs(a));
    case TOpCode::Ceiling:
        return integral ? stack.PushInteger(static_cast<std::int64_t>(a))
                        : stack.PushReal(std::ceil(a));
    case TOpCode::Floor:
        return integral ? stack.PushInteger(static_cast<std::int64_t>(a))
                        : stack.PushReal(std::floor(a));
    case TOpCode::Round: // halves upwards, as PostScript's round
        // With floor(a + 0.5), 2.5 gives 3 and -2.5 gives -2.
        return integral ? stack.PushInteger(static_cast<std::int64_t>(a))
                        : stack.PushReal(std::floor(a + 0.5));
    case TOpCode::Truncate:
        return integral ? stack.PushInteger(static_cast<std::int64_t>(a))
                        : stack.PushReal(std::trunc(a));
    case TOpCode::Sqrt:
        return a >= 0 && stack.PushReal(std::sqrt(a));
    case TOpCode::Sin:
        return stack.PushReal(std::sin(Radians(a)));
    case TOpCode::Cos:
        return stack.PushReal(std::cos(Radians(a)));
    case TOpCode::Ln:
        return a > 0 && stack.PushReal(std::log(a));
    case TOpCode::Log:
        return a > 0 && stack.PushReal(std::log10(a));
    // cvi truncates towards zero, so -3.7 gives -3; a truncated value outside 32 bits fails.
    case TOpCode::Cvi: {
        const double t = std::trunc(a);
        return t >= INT32_MIN && t <= INT32_MAX && stack.PushInteger(static_cast<std::int64_t>(t));
    }
    // cvr keeps the value but marks it Real, so later add, sub and mul on it use real arithmetic.
    case TOpCode::Cvr:
        return stack.PushReal(a);
    default:
        return false;
    }
}

bool StackOp(TStack& stack, TOpCode code)
{
    switch (code) {
    // pop on an empty stack does nothing and does not fail.
    case TOpCode::Pop:
        if (stack.Size > 0)
            --stack.Size;
        return true;
    case TOpCode::Exch: {
        if (!stack.Ensure(2))
            return false;
        const auto top = static_cast<std::size_t>(stack.Size - 1);
        std::swap(stack.Values[top], stack.Values[top - 1]);
        std::swap(stack.Kinds[top], stack.Kinds[top - 1]);
        return true;
    }
    case TOpCode::Dup:
        return stack.Ensure(1) && stack.Push(stack.Top(), stack.TopKind());
    case TOpCode::Copy: {
        std::int32_t n = 0;
        // copy uses only the entries present, with no zero padding; 0 copies nothing, and the
        // capacity check up front means the Push calls below cannot fail.
        if (!stack.PopInt(n) || n < 0 || n > stack.Size ||
            stack.Size + n > TPostScriptCalculator::StackLimit)
            return false;
        const int first = stack.Size - n;
        for (int i = 0; i < n; ++i) {
            const auto from = static_cast<std::size_t>(first + i);
            stack.Push(stack.Values[from], stack.Kinds[from]);
        }
        return true;
    }
    case TOpCode::Index: {
        std::int32_t n = 0;
        // n counts down from the top after n itself has been popped, so "0 index" duplicates the
        // top entry.
        if (!stack.PopInt(n) || n < 0 || n >= stack.Size)
            return false;
        return stack.Push(stack.Top(n), stack.TopKind(n));
    }
    case TOpCode::Roll: {
        std::int32_t j = 0;
        std::int32_t n = 0;
        if (!stack.PopInt(j) || !stack.PopInt(n) || n < 0 || n > stack.Size)
            return false;
        if (n == 0)
            return true;
        // With a b c on top, "3 1 roll" gives c a b (shift 1) and "3 -1 roll" gives b c a (shift
        // 2); std::rotate brings the last shift entries of the window to its front.
        const int shift = ((j % n) + n) % n; // positive j moves entries towards the top
        const auto first = static_cast<std::size_t>(stack.Size - n);
        const auto last = static_cast<std::size_t>(stack.Size);
        const auto middle = last - static_cast<std::size_t>(shift);
        std::rotate(stack.Values.begin() + static_cast<std::ptrdiff_t>(first),
                    stack.Values.begin() + static_cast<std::ptrdiff_t>(middle),
                    stack.Values.begin() + static_cast<std::ptrdiff_t>(last));
        std::rotate(stack.Kinds.begin() + static_cast<std::ptrdiff_t>(first),
                    stack.Kinds.begin() + static_cast<std::ptrdiff_t>(middle),
                    stack.Kinds.begin() + static_cast<std::ptrdiff_t>(last));
        return true;
    }
    default:
        return false;
    }
}

// Executes one op other than the jumps; a false result ends the evaluation.
bool Step(TStack& stack, const TOp& op)
{
    switch (op.Code) {
    case TOpCode::PushReal:
        return stack.PushReal(op.Value);
    case TOpCode::PushInt:
        return stack.Push(op.Value, TKind::Int);
    case TOpCode::PushBool:
        return stack.PushBool(op.Value != 0);
    case TOpCode::Add:
    case TOpCode::Sub:
    case TOpCode::Mul:
        return Arithmetic(stack, op.Code);
    case TOpCode::Div: {
        double b = 0;
        double a = 0;
        // div always gives a real, even for two integers, and a zero divisor fails.
        return stack.PopNumber(b) && stack.PopNumber(a) && b != 0 && stack.PushReal(a / b);
    }
    case TOpCode::Idiv:
    case TOpCode::Mod:
        return IntegerDivision(stack, op.Code);
    case TOpCode::Atan: {
        double den = 0;
        double num = 0;
        if (!stack.PopNumber(den) || !stack.PopNumber(num))
            return false;
        // atan2(0, 0) is 0: "0 0 atan" gives the angle 0 instead of failing the function.
        double angle = Degrees(std::atan2(num, den));
        // The angle is brought into [0, 360): "1 -1 atan" gives 135 and "-1 0 atan" gives -90 +
        // 360 = 270; a tiny negative angle that rounds to 360 after the addition becomes 0.
        if (angle < 0)
            angle += 360;
        return stack.PushReal(angle >= 360 ? 0 : angle);
    }
    case TOpCode::Exp: {
        double exponent = 0;
        double base = 0;
        return stack.PopNumber(exponent) && stack.PopNumber(base) &&
               stack.PushReal(std::pow(base, exponent));
    }
    case TOpCode::Eq:
    case TOpCode::Ne:
    case TOpCode::Gt:
    case TOpCode::Ge:
    case TOpCode::Lt:
    case TOpCode::Le:
        return Comparison(stack, op.Code);
    case TOpCode::And:
    case TOpCode::Or:
    case TOpCode::Xor:
        return Bitwise(stack, op.Code);
    case TOpCode::Not: {
        if (!stack.Ensure(1))
            return false;
        // A boolean is negated logically; any other value is rounded to an integer and
        // complemented bitwise, so "0 not" gives -1.
        if (stack.TopKind() == TKind::Bool) {
            const bool value = stack.Top() != 0;
            --stack.Size;
            return stack.PushBool(!value);
        }
        std::int32_t a = 0;
        return stack.PopInt(a) && stack.PushInteger(~a);
    }
    case TOpCode::Bitshift: {
        std::int32_t shift = 0;
        std::int32_t a = 0;
        // Shifts of 32 bits or more are undefined for 32-bit integers.
        if (!stack.PopInt(shift) || !stack.PopInt(a) || shift >= 32 || shift <= -32)
            return false;
        const auto bits = static_cast<std::uint32_t>(a);
        // Positive counts shift left and negative ones right, on the unsigned bit pattern, so
        // right shifts fill with zeros: "-8 -1 bitshift" gives 2147483644 and "1 31 bitshift"
        // gives -2147483648.
        const std::uint32_t shifted = shift >= 0 ? bits << shift : bits >> -shift;
        return stack.PushInteger(static_cast<std::int32_t>(shifted));
    }
    case TOpCode::Pop:
    case TOpCode::Exch:
    case TOpCode::Dup:
    case TOpCode::Copy:
    case TOpCode::Index:
    case TOpCode::Roll:
        return StackOp(stack, op.Code);
    default:
        // The remaining codes are the one-operand operators.
        return Unary(stack, op.Code);
    }
}

} // namespace

// FOps is cleared first, so a failed compile leaves an empty program.
bool TPostScriptCalculator::Compile(std::string_view text)
{
    FOps.clear();
    // The program is one procedure; a text without the outer braces is taken as its body, and
    // a missing closing brace is tolerated. Anything after the closing brace is ignored.
    std::size_t start = 0;
    while (start < text.size() && IsSeparator(text[start]))
        ++start;
    const bool braced = start < text.size() && text[start] == '{';
    TCompiler compiler(braced ? text.substr(start + 1) : text);
    std::vector<TOp> ops;
    // With the outer brace, its closing brace ends the sequence as Closed, and End is accepted as
    // well, so a missing closing brace passes; a closing brace with no opening one fails.
    const TParseEnd end = compiler.Sequence(ops, 1);
    if (end == TParseEnd::Error || (end == TParseEnd::Closed && !braced))
        return false;
    FOps = std::move(ops);
    return true;
}

bool TPostScriptCalculator::Execute(std::span<const double> inputs, std::span<double> outputs) const
{
    TStack stack;
    // Inputs are pushed as reals in order, the first deepest; more inputs than StackLimit fail.
    for (double input : inputs) {
        if (!stack.PushReal(input))
            return false;
    }
    const std::size_t count = FOps.size();
    for (std::size_t pc = 0; pc < count; ++pc) {
        const TOp& op = FOps[pc];
        if (op.Code == TOpCode::Jump) {
            // The loop's own increment adds one more step, so exactly Skip ops are passed over.
            pc += static_cast<std::size_t>(op.Skip);
        } else if (op.Code == TOpCode::JumpIfFalse) {
            if (!stack.Ensure(1))
                return false;
            // Booleans, and the number 1 for programs that compute their conditions.
            const bool condition =
                stack.TopKind() == TKind::Bool ? stack.Top() != 0 : stack.Top() == 1.0;
            --stack.Size;
            if (!condition)
                pc += static_cast<std::size_t>(op.Skip);
        } else if (!Step(stack, op)) {
            return false;
        }
    }
    // Outputs the program did not leave read as 0, like any pop of an empty stack.
    if (!stack.Ensure(static_cast<int>(outputs.size())))
        return false;
    // The outputs are the topmost entries, deepest first: with 4 entries and 2 outputs, entries 2
    // and 3 are copied and those below are ignored.
    const auto first = static_cast<std::size_t>(stack.Size) - outputs.size();
    for (std::size_t i = 0; i < outputs.size(); ++i)
        outputs[i] = stack.Values[first + i];
    return true;
}

} // namespace vintrel
