#include <vintrel/fonts/CMap.h>
#include <vintrel/reader/FileBytes.h>

#include <filesystem>
#include <map>
#include <mutex>

namespace vintrel {

std::shared_ptr<const TPDFCodeMap> MakeIdentityCodeMap(bool vertical);

namespace {

// Debian's poppler-data package installs Adobe's CMap and CID-to-Unicode files here.
constexpr std::string_view CMapFolder = "/usr/share/poppler/cMap";
constexpr std::string_view CIDToUnicodeFolder = "/usr/share/poppler/cidToUnicode";
// The largest installed CMap is under 300 KB and the largest CID table under 200 KB; a file
// far beyond that is not one of them.
constexpr std::uintmax_t MaxDataFile = 16u << 20;

// Names come from PDF files: letters, digits and a few marks only, so a name can never leave
// the data folder.
bool IsSafeName(std::string_view name) noexcept
{
    if (name.empty() || name.size() > 64 || name.front() == '.')
        return false;
    for (char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '+';
        if (!ok)
            return false;
    }
    return true;
}

bool ReadFile(const std::filesystem::path& path, std::string& data)
{
    std::optional<std::string> bytes = ReadFileBytes(path.string(), std::uint64_t{MaxDataFile} + 1);
    if (!bytes)
        return false;
    data = std::move(*bytes);
    return true;
}

// The file of a predefined CMap: <folder>/<collection>/<name>, any collection.
bool FindCMapFile(std::string_view name, std::string& data)
{
    std::error_code error;
    std::filesystem::directory_iterator it(std::filesystem::path(CMapFolder), error);
    if (error)
        return false;
    for (const auto& entry : it) {
        if (!entry.is_directory(error))
            continue;
        if (ReadFile(entry.path() / std::string(name), data))
            return true;
    }
    return false;
}

struct TCMapCache
{
    // Recursive: a CMap being parsed loads its usecmap parent through the same cache.
    std::recursive_mutex Lock;
    std::map<std::string, std::shared_ptr<const TPDFCodeMap>, std::less<>> Maps;
};

TCMapCache& Cache()
{
    static TCMapCache cache;
    return cache;
}

struct TCIDTable
{
    // Unicode scalar value per CID; 0 where the collection has none.
    std::vector<char32_t> Values;
};

TCIDTable LoadCIDTable(std::string_view collection)
{
    TCIDTable table;
    std::string data;
    if (!ReadFile(std::filesystem::path(CIDToUnicodeFolder) / std::string(collection), data))
        return table;
    // One line per CID, the Unicode value in hex; lines are bounded by the file size.
    std::size_t position = 0;
    while (position < data.size()) {
        std::size_t end = data.find('\n', position);
        if (end == std::string::npos)
            end = data.size();
        char32_t value = 0;
        int digits = 0;
        for (std::size_t i = position; i < end && digits < 6; ++i) {
            const char c = data[i];
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit < 0)
                break;
            value = value << 4 | static_cast<char32_t>(digit);
            ++digits;
        }
        table.Values.push_back(value <= 0x10FFFF ? value : 0);
        position = end + 1;
    }
    return table;
}

} // namespace

std::string_view TPDFCodeMap::PredefinedFolder() noexcept
{
    return CMapFolder;
}

std::shared_ptr<const TPDFCodeMap> TPDFCodeMap::Predefined(std::string_view name)
{
    if (name == "Identity-H") {
        static const std::shared_ptr<const TPDFCodeMap> horizontal = MakeIdentityCodeMap(false);
        return horizontal;
    }
    if (name == "Identity-V") {
        static const std::shared_ptr<const TPDFCodeMap> vertical = MakeIdentityCodeMap(true);
        return vertical;
    }
    if (!IsSafeName(name))
        return nullptr;
    TCMapCache& cache = Cache();
    std::lock_guard<std::recursive_mutex> lock(cache.Lock);
    if (auto it = cache.Maps.find(name); it != cache.Maps.end())
        return it->second;
    std::shared_ptr<const TPDFCodeMap> map;
    std::string data;
    // A map that uses itself finds its own (still empty) cache entry and stops there.
    cache.Maps.emplace(std::string(name), nullptr);
    if (FindCMapFile(name, data))
        map = Parse(data);
    cache.Maps[std::string(name)] = map;
    return map;
}

bool CIDToUnicode(std::string_view ordering, std::uint32_t cid, std::u16string& text)
{
    text.clear();
    static constexpr std::string_view collections[] = {"Adobe-Japan1", "Adobe-GB1", "Adobe-CNS1",
                                                       "Adobe-Korea1"};
    int index = -1;
    for (int i = 0; i < 4; ++i) {
        const std::string_view collection = collections[i];
        if (ordering == collection || ordering == collection.substr(6))
            index = i;
    }
    if (index < 0)
        return false;
    static std::once_flag loaded[4];
    static TCIDTable tables[4];
    std::call_once(loaded[index], [index] { tables[index] = LoadCIDTable(collections[index]); });
    const std::vector<char32_t>& values = tables[index].Values;
    if (cid >= values.size() || values[cid] == 0)
        return false;
    char32_t value = values[cid];
    if (value >= 0x10000) {
        value -= 0x10000;
        text.push_back(static_cast<char16_t>(0xD800 + (value >> 10)));
        text.push_back(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
    } else
        text.push_back(static_cast<char16_t>(value));
    return true;
}

} // namespace vintrel
