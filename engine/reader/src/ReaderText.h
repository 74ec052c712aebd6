// Number fields of cross-reference data, read alike by both readers.
#pragma once

#include <charconv>
#include <cstdint>
#include <string_view>

namespace vintrel {

inline bool IsDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

// Whole-text integer conversion with surrounding blanks allowed, else the default.
inline std::int64_t ToInt64(std::string_view text, std::int64_t defaultValue) noexcept
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    std::int64_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size())
        return defaultValue;
    return value;
}

} // namespace vintrel
