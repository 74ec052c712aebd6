/*
 * Maps each output format to its display name and file extension through a table indexed by the
 * enumerator's value. It also maps back from a name, with case ignored and "jpg" and "tif"
 * accepted as aliases, or from an integer code. Lookups by format never fail: a value outside the
 * table reads as the second row, JPEG.
 */
#include "vintrel/facade/OutputFormat.h"

#include <cstddef>

namespace vintrel {

namespace {

struct TFormatText
{
    std::string_view Name;
    std::string_view Extension;
};

// In code order.
constexpr std::array<TFormatText, OutputFormats.size()> FormatTexts = {{{"BMP", ".bmp"},
                                                                        {"JPEG", ".jpg"},
                                                                        {"WMF", ".wmf"},
                                                                        {"EMF", ".emf"},
                                                                        {"EPS", ".eps"},
                                                                        {"PNG", ".png"},
                                                                        {"GIF", ".gif"},
                                                                        {"TIFF", ".tiff"}}};

// For example, code 5 gives the row {"PNG", ".png"}. Any code at or past the table size gives row
// 1.
const TFormatText& TextsOf(TOutputFormat format) noexcept
{
    const auto code = static_cast<std::size_t>(format);
    // A value outside the enumerators (a cast from a bad number) reads as JPEG, the default.
    return FormatTexts[code < FormatTexts.size() ? code : 1];
}

// Only ASCII A-Z are folded to lower case. Other bytes must match exactly, and strings of
// different lengths never match.
bool SameLetters(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

} // namespace

std::string_view OutputFormatName(TOutputFormat format) noexcept
{
    return TextsOf(format).Name;
}

std::string_view OutputFormatExtension(TOutputFormat format) noexcept
{
    return TextsOf(format).Extension;
}

std::optional<TOutputFormat> OutputFormatFromName(std::string_view name) noexcept
{
    // The aliases are tried before the table, so "JPG" gives JPEG and "TIF" gives TIFF. A name
    // like "Tiff" then matches the table entry "TIFF".
    if (SameLetters(name, "jpg"))
        return TOutputFormat::JPEG;
    if (SameLetters(name, "tif"))
        return TOutputFormat::TIFF;
    for (TOutputFormat format : OutputFormats) {
        if (SameLetters(name, OutputFormatName(format)))
            return format;
    }
    return std::nullopt;
}

std::optional<TOutputFormat> OutputFormatFromCode(int code) noexcept
{
    // Only codes from 0 up to one below OutputFormats.size() are accepted. Anything else, negative
    // numbers included, gives nullopt instead of being cast to an enumerator.
    if (code < 0 || code >= static_cast<int>(OutputFormats.size()))
        return std::nullopt;
    return static_cast<TOutputFormat>(code);
}

} // namespace vintrel
