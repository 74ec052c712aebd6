// The number and text forms of EPS output.
#include "eps/EPSFormat.h"

#include "eps/EPSExport.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace vintrel {

void AppendFixed(std::string& out, double value, int decimals)
{
    if (!std::isfinite(value))
        value = 0;
    // The clamp keeps the fixed text short enough for the 64-byte buffer.
    value = std::clamp(value, -1e9, 1e9);
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      std::chars_format::fixed, decimals);
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    // Trailing zeros, and then a bare point, are stripped. For example, 1.5000 becomes "1.5" and
    // 2.0000 becomes "2".
    if (text.find('.') != std::string_view::npos) {
        while (text.back() == '0')
            text.remove_suffix(1);
        if (text.back() == '.')
            text.remove_suffix(1);
    }
    // A small negative value rounds to "-0.0000", which is trimmed to "-0" and written as "0".
    if (text == "-0")
        text = "0";
    out += text;
    // Each number ends with a space, which separates it from the next token.
    out += ' ';
}

std::string PostScriptDash(std::span<const double> lengths, double phase, double unit,
                           double pagePerUnit)
{
    // Below 1/100 point a period is finer than any printer's dot, and an interpreter would make
    // millions of dashes per line of it: the line looks solid and is drawn so.
    constexpr double MinPagePeriod = 0.01;
    // Past twelve decimals the lengths are far below MinPagePeriod on any sane matrix.
    constexpr int MaxDecimals = 12;
    // An empty result means a solid line. The same holds for a bad unit, a negative or non-finite
    // length, or a period too short.
    if (lengths.empty() || !std::isfinite(unit) || unit <= 0)
        return {};
    double period = 0;
    double smallest = std::numeric_limits<double>::max();
    for (double v : lengths) {
        if (!std::isfinite(v) || v < 0)
            return {};
        period += v * unit;
        if (v > 0)
            smallest = std::min(smallest, v * unit);
    }
    // The negated comparison also rejects a NaN period.
    if (!std::isfinite(period) || !(period * pagePerUnit >= MinPagePeriod))
        return {};
    // Four decimals, as every coordinate, unless a length would read back as zero.
    int decimals = 4;
    // For example, a smallest length of 0.00004 is below 0.00005 at 4 decimals, so 5 decimals are
    // used, and it is then written as 0.00004.
    while (decimals < MaxDecimals && smallest < 0.5 * std::pow(10.0, -decimals))
        ++decimals;
    std::string dash = "[ ";
    bool anyLength = false;
    for (double v : lengths) {
        const std::size_t at = dash.size();
        AppendFixed(dash, v * unit, decimals);
        // A length written as "0 " is zero. If every length is zero, the pattern would draw
        // nothing, so solid is returned instead.
        anyLength = anyLength || dash.compare(at, 2, "0 ") != 0;
    }
    if (!anyLength)
        return {};
    dash += "] ";
    AppendFixed(dash, std::isfinite(phase) ? phase * unit : 0.0, decimals);
    dash += "setdash";
    return dash;
}

void AppendPostScriptNumber(std::string& out, double value)
{
    // Colour numbers are small; the bound only keeps the integer conversion defined.
    const double bounded = ClampUnit(value, -1e9, 1e9);
    // Values are rounded to thousandths. For example, 1.25 becomes 1250 and is written as "1.25".
    // A value of -0.0004 rounds to 0 and is written as "0", with no sign.
    long long thousandths = std::llround(bounded * 1000.0);
    if (thousandths < 0) {
        out += '-';
        thousandths = -thousandths;
    }
    out += std::to_string(thousandths / 1000);
    long long fraction = thousandths % 1000;
    if (fraction != 0) {
        char digits[4] = {static_cast<char>('0' + fraction / 100),
                          static_cast<char>('0' + fraction / 10 % 10),
                          static_cast<char>('0' + fraction % 10), 0};
        int length = 3;
        // Trailing zeros of the three fraction digits are dropped. For example, 500 is written as
        // ".5".
        while (digits[length - 1] == '0')
            --length;
        out += '.';
        out.append(digits, static_cast<std::size_t>(length));
    }
    out += ' ';
}

std::string DeviceColorText(const TPDFDeviceColor& color)
{
    using TModel = TPDFDeviceColor::TModel;
    std::string text;
    const auto numbers = [&](std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            AppendPostScriptNumber(text, color.Values[i]);
    };
    switch (color.Model) {
    // The None model writes an empty string.
    case TModel::None:
        break;
    case TModel::Gray:
        numbers(1);
        text += "setgray";
        break;
    case TModel::RGB:
        numbers(3);
        text += "setrgbcolor";
        break;
    case TModel::CMYK:
        numbers(4);
        text += "setcmykcolor";
        break;
    case TModel::Spot:
        // The full-tint CMYK values name the custom colour; the tint selects the shade.
        numbers(4);
        text += '(';
        AppendPostScriptString(text, color.Colorant);
        text += ") findcmykcustomcolor ";
        // Without a tint, no tint operand is written before setcustomcolor.
        if (color.HasTint)
            AppendPostScriptNumber(text, color.Tint);
        text += "setcustomcolor";
        break;
    }
    return text;
}

TPDFMatrix ParseWrittenMatrix(std::string_view line)
{
    double v[6] = {1, 0, 0, 1, 0, 0};
    std::size_t at = line.find('[');
    // Reading starts after '[' when the line has one, and at its start otherwise.
    at = at == std::string_view::npos ? 0 : at + 1;
    for (double& value : v) {
        while (at < line.size() && line[at] == ' ')
            ++at;
        // A number that from_chars cannot read keeps its identity default, and the position stays
        // where it was.
        const auto result = std::from_chars(line.data() + at, line.data() + line.size(), value);
        at = static_cast<std::size_t>(result.ptr - line.data());
    }
    return SetMatrix(v[0], v[1], v[2], v[3], v[4], v[5]);
}

std::string DSCSafe(std::string_view line)
{
    // The line is cut to 255 characters, and each byte outside printable ASCII becomes '?'.
    std::string out(line.substr(0, 255));
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte >= 127)
            c = '?';
    }
    return out;
}

std::string EncodeASCII85Lines(std::string_view data)
{
    std::string out;
    out.reserve(data.size() / 4 * 5 + data.size() / 56 * 2 + 16);
    std::size_t lineStart = 0;
    auto breakLine = [&]() {
        // A line is broken after a group once it passes 70 characters, so a line holds at most 75.
        if (out.size() - lineStart > 70) {
            out += "\r\n";
            lineStart = out.size();
        }
    };
    std::size_t i = 0;
    for (; i + 4 <= data.size(); i += 4) {
        const std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << 24 |
                                    static_cast<std::uint32_t>(static_cast<unsigned char>(data[i + 1])) << 16 |
                                    static_cast<std::uint32_t>(static_cast<unsigned char>(data[i + 2])) << 8 |
                                    static_cast<std::uint32_t>(static_cast<unsigned char>(data[i + 3]));
        // A group of four zero bytes is written as the single letter 'z'.
        if (group == 0) {
            out += 'z';
        } else {
            char digits[5];
            std::uint32_t v = group;
            for (int k = 4; k >= 0; --k) {
                // The group is written as five base-85 digits, most significant first, offset from
                // '!'.
                digits[k] = static_cast<char>('!' + v % 85);
                v /= 85;
            }
            out.append(digits, 5);
        }
        breakLine();
    }
    const std::size_t rest = data.size() - i;
    if (rest > 0) {
        // The tail is padded with zero bytes and written with one digit more than its byte count.
        // For example, two bytes give three digits. A zero tail is still written in digits, never
        // as 'z'.
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const std::uint32_t byte =
                k < rest ? static_cast<unsigned char>(data[i + k]) : 0u;
            group |= byte << (24 - 8 * k);
        }
        char digits[5];
        for (int k = 4; k >= 0; --k) {
            digits[k] = static_cast<char>('!' + group % 85);
            group /= 85;
        }
        out.append(digits, rest + 1);
        breakLine();
    }
    // "~>" ends the ASCII85 data.
    out += "~>";
    return out;
}

void AppendPostScriptString(std::string& out, std::string_view text)
{
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Parentheses and backslash are escaped so that the string literal stays balanced.
        if (c == '(' || c == ')' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 32 || byte >= 127) {
            out += '\\';
            out += static_cast<char>('0' + (byte >> 6));
            out += static_cast<char>('0' + ((byte >> 3) & 7));
            out += static_cast<char>('0' + (byte & 7));
        } else {
            out += c;
        }
    }
}

std::string_view PostScriptStringToken(std::string_view text) noexcept
{
    if (text.empty() || text.front() != '(')
        return {};
    int nesting = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A backslash skips the character after it, so an escaped parenthesis does not change the
        // nesting count.
        if (c == '\\') {
            ++i;
        } else if (c == '(') {
            ++nesting;
        } else if (c == ')' && --nesting == 0) {
            // For example, "(a(b)c) x" yields "(a(b)c)". Text that never balances yields an empty
            // view.
            return text.substr(0, i + 1);
        }
    }
    return {};
}

} // namespace vintrel
