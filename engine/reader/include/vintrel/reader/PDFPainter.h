// The content writer of a page tree: drawing operations as content-stream text, appended to
// the current page's drawing stream.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vintrel {

class TPDFPainter
{
public:
    // Empties the text; Load then starts it with the drawing stream's current text so that new
    // operations continue after it.
    void Reset();
    void Load(std::string_view text);
    // As Load, with the text fetched only when drawing starts: selecting a page stays cheap
    // when nothing is drawn on it.
    void LoadLater(std::function<std::string()> source);
    const std::string& Text();

    // Operators and operands; every number is followed by one space.
    void AppendOperator(std::string_view text);
    void AppendNumber(double value);
    void AppendName(std::string_view name);

    // Hands the text to OnFlush (the page tree stores it as the drawing stream's data).
    void Flush();

    std::function<void(const std::string& text)> OnFlush;
    // Decimals written for numbers (the store's NumberDigits).
    int NumberDigits = 4;

private:
    void EnsureLoaded();

    std::string FText;
    std::function<std::string()> FPending;
};

} // namespace vintrel
