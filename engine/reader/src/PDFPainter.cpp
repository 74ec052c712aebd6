/*
 * Collects content-stream text in one buffer, which LoadLater can leave to be produced by a
 * callback on first use. Every read, append and Flush calls EnsureLoaded first, so appended
 * operators always follow the deferred text and Flush hands OnFlush the complete buffer.
 */
#include "vintrel/reader/PDFPainter.h"

#include "vintrel/reader/PDFObject.h"

namespace vintrel {

void TPDFPainter::Reset()
{
    FText.clear();
    FPending = nullptr;
}

void TPDFPainter::Load(std::string_view text)
{
    FText.assign(text);
    FPending = nullptr;
}

void TPDFPainter::LoadLater(std::function<std::string()> source)
{
    FText.clear();
    FPending = std::move(source);
}

void TPDFPainter::EnsureLoaded()
{
    if (FPending) {
        // The source is moved out and FPending cleared before it runs, so it runs at most once
        // even if it calls back into the painter.
        const auto source = std::move(FPending);
        FPending = nullptr;
        FText = source();
    }
}

const std::string& TPDFPainter::Text()
{
    EnsureLoaded();
    return FText;
}

void TPDFPainter::AppendOperator(std::string_view text)
{
    EnsureLoaded();
    FText += text;
}

void TPDFPainter::AppendNumber(double value)
{
    EnsureLoaded();
    vintrel::AppendNumber(FText, value, NumberDigits);
    FText += ' ';
}

void TPDFPainter::AppendName(std::string_view name)
{
    EnsureLoaded();
    FText += '/';
    FText += name;
}

void TPDFPainter::Flush()
{
    EnsureLoaded();
    if (OnFlush)
        OnFlush(FText);
}

} // namespace vintrel
