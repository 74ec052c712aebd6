#include "pagelight/core/PageChoice.h"

#include <algorithm>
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

} // namespace pagelight
