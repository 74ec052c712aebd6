/*
 * Checks and expands file-name patterns that mix literal text with {name}, {page} and {n}
 * placeholders. Walk scans the pattern once and hands literal runs and parsed placeholders to two
 * callbacks. CheckNamePattern uses it only to find errors and to require a numbered field.
 * ExpandNamePattern runs that check first, then walks again to build the name.
 */
#include "pagelight/core/NamePattern.h"

#include <optional>

namespace pagelight {

namespace {

// Name takes the stem, Page the page number, and Position the {n} counter.
enum class TField { Name, Page, Position };

struct TPlaceholder
{
    TField Field = TField::Name;
    int Width = 0; // zero-padded width; 0 none
};

// The placeholder between braces ("page:03" without them), or none when it is not one.
std::optional<TPlaceholder> ReadPlaceholder(std::string_view text)
{
    TPlaceholder placeholder;
    const std::size_t colon = text.find(':');
    // With no colon, substr takes the whole text as the key; "page:03" splits into key "page" and
    // format "03".
    const std::string_view key = text.substr(0, colon);
    if (key == "name")
        placeholder.Field = TField::Name;
    else if (key == "page")
        placeholder.Field = TField::Page;
    else if (key == "n")
        placeholder.Field = TField::Position;
    else
        return std::nullopt;
    if (colon == std::string_view::npos)
        return placeholder;
    const std::string_view format = text.substr(colon + 1);
    // Only a '0' followed by one digit from 1 to 9 is accepted, and never on {name}. "page:3",
    // "page:010" and "name:02" all fail.
    if (placeholder.Field == TField::Name || format.size() != 2 || format[0] != '0' ||
        format[1] < '1' || format[1] > '9')
        return std::nullopt;
    placeholder.Width = format[1] - '0';
    return placeholder;
}

std::string Padded(int number, int width)
{
    std::string digits = std::to_string(number);
    // Padding only widens the number and never truncates it: (7, 3) gives "007" and (1234, 2)
    // stays "1234".
    if (static_cast<int>(digits.size()) < width)
        digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    return digits;
}

// Walks the pattern, calling literal(text) and field(placeholder); the error or an empty text.
template <typename TLiteral, typename TFieldCall>
std::string Walk(std::string_view pattern, TLiteral literal, TFieldCall field)
{
    std::size_t at = 0;
    while (at < pattern.size()) {
        // Both braces are searched for, so a stray '}' in a literal run is caught.
        const std::size_t open = pattern.find_first_of("{}", at);
        // A length of npos takes the rest of the pattern; the callback also receives empty runs,
        // such as between two placeholders.
        literal(pattern.substr(at, open == std::string_view::npos ? open : open - at));
        if (open == std::string_view::npos)
            break;
        if (pattern[open] == '}')
            return "a \"}\" without its \"{\"";
        // The first '}' after the '{' closes it, so "{a{b}" yields the unknown placeholder {a{b}.
        const std::size_t close = pattern.find('}', open);
        if (close == std::string_view::npos)
            return "an unclosed \"{\"";
        const std::string_view inside = pattern.substr(open + 1, close - open - 1);
        const std::optional<TPlaceholder> placeholder = ReadPlaceholder(inside);
        if (!placeholder)
            return "unknown placeholder {" + std::string(inside) + "}";
        field(*placeholder);
        at = close + 1;
    }
    // An empty string means success; callbacks already made before an error are not undone.
    return {};
}

} // namespace

std::string CheckNamePattern(std::string_view pattern)
{
    if (pattern.empty())
        return "the pattern is empty";
    // The checks for '/' and '\0' run on the raw pattern, literals included.
    if (pattern.find('/') != std::string_view::npos || pattern.find('\0') != std::string_view::npos)
        return "the pattern names a file in the file's folder and cannot hold \"/\"";
    bool numbered = false;
    std::string error = Walk(
        pattern, [](std::string_view) {},
        [&](const TPlaceholder& p) { numbered = numbered || p.Field != TField::Name; });
    // A pattern holding only {name} would give every page the same file name.
    if (error.empty() && !numbered)
        error = "the pattern needs {page} or {n} so that every page gets a name of its own";
    return error;
}

std::string ExpandNamePattern(std::string_view pattern, std::string_view stem, int page,
                              int position)
{
    // An invalid pattern yields an empty name, so Walk's error below can be ignored. For example,
    // "{name}-{page:03}" with stem "scan" and page 7 gives "scan-007".
    if (!CheckNamePattern(pattern).empty())
        return {};
    std::string name;
    Walk(
        pattern, [&](std::string_view text) { name += text; },
        [&](const TPlaceholder& p) {
            if (p.Field == TField::Name)
                name += stem;
            else
                name += Padded(p.Field == TField::Page ? page : position, p.Width);
        });
    return name;
}

} // namespace pagelight
