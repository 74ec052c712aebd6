// The PostScript calculator language of Type 4 functions (ISO 32000-1 7.10.5), compiled once
// into a flat operation array and run on a fixed-size stack without allocation.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vintrel {

class TPostScriptCalculator
{
public:
    // The operand stack limit of ISO 32000-1 Annex C; deeper programs fail.
    static constexpr int StackLimit = 100;
    // Nesting bound for braces: deeper nesting only comes from damaged or hostile data and
    // would recurse the compiler without end.
    static constexpr int MaxNesting = 100;
    // Bound on compiled operations, so that a huge program cannot make every pixel of an
    // image slow; real calculator functions hold a few dozen operations.
    static constexpr std::size_t MaxOperations = 100000;

    // Compiles the program text (with or without its outer braces); false when it is
    // malformed (unbalanced or misplaced procedures, too deep, too long). Unknown words are
    // ignored.
    bool Compile(std::string_view text);

    // Pushes the inputs, runs, and takes the outputs from the top of the stack (the topmost is
    // the last output). Popping an empty stack gives 0, and so do missing outputs. False on
    // any error: stack overflow, operands out of range, too few entries for copy, index or
    // roll, division by zero and results that are not finite.
    bool Execute(std::span<const double> inputs, std::span<double> outputs) const;

    std::size_t OperationCount() const noexcept { return FOps.size(); }

    enum class TOpCode : std::uint8_t;
    struct TOp
    {
        TOpCode Code;
        // Relative jump for the branch operations: the number of operations skipped.
        std::int32_t Skip;
        double Value;
    };

private:
    std::vector<TOp> FOps;
};

} // namespace vintrel
