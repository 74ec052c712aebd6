// The per-run scanner and operand stack of the content-stream interpreter.
#pragma once

#include "vintrel/reader/PDFObject.h"
#include "vintrel/render/GenericCanvas.h"

#include <string_view>
#include <vector>

namespace vintrel {

// Operators of the interpreter's table; every other word is pushed like an operand.
bool IsOperatorToken(std::string_view token) noexcept;

// The named entry (a name operand, #xx escapes decoded) of a resource category, resolved;
// nullptr when missing. `unresolved` receives the entry as written (a reference, say).
TPDFObject* LookupResource(TPDFDictionary* resources, std::string_view category,
                           std::string_view name, TPDFObject** unresolved = nullptr);

struct TPDFRenderer::TRun
{
    std::string_view Text;
    std::size_t Position = 0;
    std::vector<std::string_view> Operands;
    int ArrayCount = 0;
    bool PathOpen = false;
    bool ColorLocked = false;
    std::vector<bool> MarkedContent; // true: visible
    TPDFGenericCanvas* Canvas = nullptr;

    TRun() { Operands.reserve(100); }

    std::string_view NextToken() noexcept
    {
        const std::size_t size = Text.size();
        if (Position >= size)
            return {};
        for (;;) {
            while (Position < size && IsPDFWhiteSpace(static_cast<unsigned char>(Text[Position])))
                ++Position;
            // A comment runs to the end of its line and counts as white space.
            if (Position >= size || Text[Position] != '%')
                break;
            while (Position < size && Text[Position] != '\n' && Text[Position] != '\r')
                ++Position;
        }
        if (Position >= size)
            return {};
        const std::size_t start = Position;
        if (Position == size - 1) {
            // A final one-byte token at the very end of the stream is still read.
            ++Position;
            return Text.substr(start, 1);
        }
        const char c = Text[Position];
        if (c == '(') {
            int nesting = 0;
            while (Position < size) {
                const char k = Text[Position];
                if (k == '\\') {
                    Position += 2;
                    continue;
                }
                if (k == '(')
                    ++nesting;
                else if (k == ')' && --nesting == 0) {
                    ++Position;
                    break;
                }
                ++Position;
            }
            if (Position > size)
                Position = size;
            return Text.substr(start, Position - start);
        }
        if (c == '<') {
            const std::size_t close = Text.find('>', Position);
            Position = close == std::string_view::npos ? size : close + 1;
            return Text.substr(start, Position - start);
        }
        if (c == '\'' || c == '[' || c == ']') {
            ++Position;
            return Text.substr(start, 1);
        }
        ++Position;
        while (Position < size) {
            const auto k = static_cast<unsigned char>(Text[Position]);
            if (IsPDFWhiteSpace(k) || k == '(' || k == '/' || k == '<' || k == '[' || k == ']' ||
                k == '%')
                break;
            ++Position;
        }
        return Text.substr(start, Position - start);
    }

    void Push(std::string_view token)
    {
        if (token.empty())
            return;
        // Operands nobody pops (stray words, junk) must not grow without bound; no operator
        // reads this many, so the oldest half can go.
        if (Operands.size() >= MaxOperands)
            Operands.erase(Operands.begin(), Operands.begin() + MaxOperands / 2);
        Operands.push_back(token);
    }
    static constexpr std::size_t MaxOperands = 1u << 20;
    double PopNumber() noexcept
    {
        if (Operands.empty())
            return 0;
        const std::string_view top = Operands.back();
        Operands.pop_back();
        return TextToNumber(top);
    }
    std::string_view PopText() noexcept
    {
        if (Operands.empty())
            return {};
        const std::string_view top = Operands.back();
        Operands.pop_back();
        return top;
    }
};

} // namespace vintrel
