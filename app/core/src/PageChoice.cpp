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
    for (int page = first + 2; page <= pageCount; page += 2)
        out += "," + std::to_string(page);
    return out;
}

std::filesystem::path FolderForFile(const std::filesystem::path& file)
{
    return file.parent_path() / file.stem();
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
        candidate = folder;
        candidate += "_" + std::to_string(n);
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
