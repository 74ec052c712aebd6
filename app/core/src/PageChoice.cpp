#include "pagelight/core/PageChoice.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace pagelight {

namespace {

std::string Lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

} // namespace

std::string ExpandPageChoice(std::string_view choice, int pageCount)
{
    const std::string lower = Lower(choice);
    int first = 0;
    if (lower == "odd")
        first = 1;
    else if (lower == "event" || lower == "even")
        first = 2;
    else
        return std::string(choice);
    std::string out = std::to_string(first);
    for (int page = first + 2; page <= pageCount; page += 2) {
        out += ',';
        out += std::to_string(page);
    }
    return out;
}

std::filesystem::path FolderForFile(const std::filesystem::path& file)
{
    return file.parent_path() / file.stem();
}

std::string FitName(const std::string& name, const std::string& suffix)
{
    // A file name has at most 255 bytes; the name is shortened at a character boundary.
    constexpr std::size_t NameMax = 255;
    std::size_t keep = name.size();
    if (keep + suffix.size() > NameMax) {
        keep = NameMax > suffix.size() ? NameMax - suffix.size() : 0;
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
            --keep;
    }
    return name.substr(0, keep) + suffix;
}

std::filesystem::path MakeUniqueFolder(const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path candidate = folder;
    // Each try either creates a folder or moves to the next number; the bound only guards a
    // file system that reports every name as taken.
    for (int n = 1; n <= 1000000; ++n) {
        if (!fs::exists(candidate, error)) {
            fs::create_directories(candidate);
            return candidate;
        }
        std::string suffix(1, '_');
        suffix += std::to_string(n);
        candidate = folder.parent_path() / FitName(folder.filename().string(), suffix);
    }
    throw fs::filesystem_error("no free folder name", folder,
                               std::make_error_code(std::errc::file_exists));
}

int FormatFromName(std::string_view name)
{
    const std::string lower = Lower(name);
    static const std::array<std::pair<const char*, int>, 11> names = {{{"bmp", 0},
                                                                       {"jpeg", 1},
                                                                       {"jpg", 1},
                                                                       {"wmf", 2},
                                                                       {"emf", 3},
                                                                       {"eps", 4},
                                                                       {"png", 5},
                                                                       {"gif", 6},
                                                                       {"tiff", 7},
                                                                       {"tif", 7},
                                                                       {"", -1}}};
    for (const auto& [text, code] : names) {
        if (lower == text && code >= 0)
            return code;
    }
    return -1;
}

std::string_view ExtensionForFormat(int format)
{
    static const std::array<std::string_view, 8> extensions = {".bmp", ".jpg", ".wmf", ".emf",
                                                               ".eps", ".png", ".gif", ".tiff"};
    if (format < 0 || format >= static_cast<int>(extensions.size()))
        return {};
    return extensions[static_cast<std::size_t>(format)];
}

} // namespace pagelight

namespace pagelight {

std::vector<int> ParsePageRange(std::string_view text, int pageCount)
{
    std::string kept;
    for (char c : text) {
        if ((c >= '0' && c <= '9') || c == ',' || c == '-')
            kept += c;
    }
    std::vector<bool> named(static_cast<std::size_t>(std::max(pageCount, 0)) + 1, false);
    auto number = [](std::string_view digits, long long& value) {
        if (digits.empty() || digits.size() > 18) // 18 digits still fit in 64 bits
            return false;
        value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + (c - '0');
        }
        return true;
    };
    std::size_t start = 0;
    while (start <= kept.size()) {
        std::size_t comma = kept.find(',', start);
        if (comma == std::string::npos)
            comma = kept.size();
        const std::string_view item = std::string_view(kept).substr(start, comma - start);
        start = comma + 1;
        const std::size_t dash = item.find('-');
        long long from = 0;
        long long to = 0;
        if (dash == std::string_view::npos) {
            if (!number(item, from))
                continue;
            to = from;
        } else if (!number(item.substr(0, dash), from) || !number(item.substr(dash + 1), to)) {
            continue;
        }
        if (from > to)
            std::swap(from, to);
        // Only pages of the document matter, so a run is walked inside 1..pageCount only.
        for (long long page = std::max(from, 1LL); page <= std::min<long long>(to, pageCount);
             ++page)
            named[static_cast<std::size_t>(page)] = true;
    }
    std::vector<int> pages;
    for (int page = 1; page <= pageCount; ++page) {
        if (named[static_cast<std::size_t>(page)])
            pages.push_back(page);
    }
    return pages;
}

} // namespace pagelight
