// Installed faces through fontconfig: the family list, the choice of a face for a PDF font
// name, and the program bytes, read once per process and shared read-only between renders.
#include "tables/StandardFonts.h"
#include "truetype/TrueTypeParser.h"
#include "type1/Type1Decoder.h"

#include "vintrel/fonts/FontCollection.h"
#include "vintrel/reader/FileBytes.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <tuple>

namespace vintrel {

namespace {

// Programs beyond this size are refused, as the platform's font-data call did.
constexpr std::size_t MaxSystemFontSize = 104'857'600;

// Windows face names do not exist here; these installed families have the same metrics.
struct TAlias
{
    // The name as a PDF asks for it; it matches as written or with its spaces removed.
    std::string_view Name;
    std::string_view Family;
};
constexpr TAlias Aliases[] = {
    {"Arial", "Liberation Sans"},
    {"Helvetica", "Liberation Sans"},
    {"Times New Roman", "Liberation Serif"},
    {"Times", "Liberation Serif"},
    {"Courier New", "Liberation Mono"},
    {"Courier", "Liberation Mono"},
    {"Symbol", "Standard Symbols PS"},
    {"ZapfDingbats", "D050000L"},
    {"Zapf Dingbats", "D050000L"},
    {"KelvraDingbats", "D050000L"},
    {"MS Gothic", "IPAGothic"},
    {"MS PGothic", "IPAPGothic"},
    {"MS UI Gothic", "IPAPGothic"},
    {"MS Mincho", "IPAMincho"},
    {"MS PMincho", "IPAPMincho"},
    {"Calibri", "Carlito"},
    {"Cambria", "Caladea"},
};

// Drops ASCII spaces only, so "Times New Roman" becomes "TimesNewRoman"; other whitespace stays.
std::string WithoutSpaces(std::string_view text)
{
    std::string out;
    for (char c : text)
        if (c != ' ')
            out += c;
    return out;
}

// Compares case-sensitively, as written or with spaces removed on both sides, so "TimesNewRoman"
// gives "Liberation Serif"; the first hit wins, and an empty view means no alias.
std::string_view AliasOf(std::string_view name)
{
    const std::string compact = WithoutSpaces(name);
    for (const TAlias& alias : Aliases)
        if (alias.Name == name || WithoutSpaces(alias.Name) == compact)
            return alias.Family;
    return {};
}

// ASCII case-insensitive comparison; each char goes through unsigned char because std::tolower is
// undefined for negative values other than EOF.
bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Resumes the search just past the inserted text, so it is not scanned again: "A-Bold-Bold" with
// "-Bold" to ",Bold" gives "A,Bold,Bold".
void ReplaceAll(std::string& text, std::string_view from, std::string_view to)
{
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

bool EndsWith(std::string_view text, std::string_view tail)
{
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// One lock for every fontconfig call and for the static caches below; it is not recursive, so
// nothing may take it while already holding it.
std::mutex& FontconfigMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Loaded once, thread-safely as a function-local static, and kept for the process; a null config
// makes matching and listing find nothing.
FcConfig* Config()
{
    static FcConfig* config = FcInitLoadConfigAndFonts();
    return config;
}

// Cached per requested face and style; File and Index mean something only when Found is set.
struct TMatch
{
    std::string File;
    int Index = 0;
    bool Found = false;
};

// The best installed file of `family` in the style, trying sfnt formats only (Type 1 files of
// the same family are skipped: the drawers read TrueType and OpenType programs).
TMatch MatchFamily(std::string_view family, bool bold, bool italic)
{
    TMatch match;
    FcConfig* config = Config();
    if (config == nullptr)
        return match;
    FcPattern* pattern = FcPatternCreate();
    const std::string familyText(family);
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(familyText.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Both substitution steps run before sorting: they fill in the configured and default
    // properties that scoring compares against.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // With trimming off, the sort returns installed fonts of other families as fallbacks too; the
    // loop takes the first that passes every check below.
    FcFontSet* set = FcFontSort(config, pattern, FcFalse, nullptr, &result);
    if (set != nullptr) {
        for (int i = 0; i < set->nfont && !match.Found; ++i) {
            FcPattern* font = set->fonts[i];
            bool sameFamily = false;
            FcChar8* name = nullptr;
            // A font may list several family names; any one matching counts, so a face whose
            // localized name comes first is still found.
            for (int k = 0; FcPatternGetString(font, FC_FAMILY, k, &name) == FcResultMatch; ++k)
                if (EqualsNoCase(reinterpret_cast<const char*>(name), family))
                    sameFamily = true;
            FcChar8* format = nullptr;
            const bool sfnt =
                FcPatternGetString(font, FC_FONTFORMAT, 0, &format) == FcResultMatch &&
                (std::string_view(reinterpret_cast<const char*>(format)) == "TrueType" ||
                 std::string_view(reinterpret_cast<const char*>(format)) == "CFF");
            FcChar8* file = nullptr;
            if (!sameFamily || !sfnt || FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch)
                continue;
            const std::string path(reinterpret_cast<const char*>(file));
            // Extensions are accepted in all-lower or all-upper case only, so "Font.Ttf" is
            // skipped.
            if (!EndsWith(path, ".ttf") && !EndsWith(path, ".otf") && !EndsWith(path, ".ttc") &&
                !EndsWith(path, ".TTF") && !EndsWith(path, ".OTF") && !EndsWith(path, ".TTC"))
                continue;
            int index = 0;
            FcPatternGetInteger(font, FC_INDEX, 0, &index);
            match.File = path;
            // The low 16 bits are the face number within a collection; fontconfig keeps a
            // named-instance number above them.
            match.Index = index & 0xFFFF;
            match.Found = true;
        }
        FcFontSetDestroy(set);
    }
    FcPatternDestroy(pattern);
    return match;
}

// Null when ReadFileByteVector yields nothing or an empty vector, so callers only test the
// pointer.
std::shared_ptr<const std::vector<std::uint8_t>> ReadFontFile(const std::string& path)
{
    std::optional<std::vector<std::uint8_t>> bytes = ReadFileByteVector(path, MaxSystemFontSize);
    if (!bytes || bytes->empty())
        return nullptr;
    return std::make_shared<std::vector<std::uint8_t>>(std::move(*bytes));
}

// Big-endian; a read past the end gives 0, so a truncated header looks like no collection tag and
// a count of 0.
std::uint32_t ReadU32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    if (at + 4 > b.size())
        return 0;
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
           (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

TSystemFontData LoadMatched(const TMatch& match)
{
    TSystemFontData data;
    if (!match.Found)
        return data;
    struct TCached
    {
        std::shared_ptr<const std::vector<std::uint8_t>> Bytes;
    };
    // Program bytes by file path, shared by every face and style that resolves to that file; a
    // failed read leaves the entry null and is retried on the next call.
    static std::map<std::string, TCached> cache;
    {
        std::lock_guard<std::mutex> lock(FontconfigMutex());
        TCached& cached = cache[match.File];
        if (!cached.Bytes)
            cached.Bytes = ReadFontFile(match.File);
        data.Bytes = cached.Bytes;
    }
    if (!data.Bytes)
        return data;
    data.File = match.File;
    const std::vector<std::uint8_t>& bytes = *data.Bytes;
    // Collection header: face count at byte 8, then 4-byte face offsets from byte 12, so face 2
    // takes its offset from bytes 20 to 23.
    if (ReadU32(bytes, 0) == 0x74746366) { // 'ttcf'
        const std::uint32_t count = ReadU32(bytes, 8);
        if (static_cast<std::uint32_t>(match.Index) < count)
            data.Offset = ReadU32(bytes, 12 + 4 * static_cast<std::size_t>(match.Index));
        // An offset at or past the end of the file falls back to 0, the file's start.
        if (data.Offset >= bytes.size())
            data.Offset = 0;
    }
    return data;
}

} // namespace

// Built once under the fontconfig lock; a font with several family names adds each, and if
// fontconfig failed to load the list stays empty for the process.
const std::vector<std::string>& InstalledFaceNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        std::lock_guard<std::mutex> lock(FontconfigMutex());
        FcConfig* config = Config();
        if (config == nullptr)
            return list;
        FcPattern* pattern = FcPatternCreate();
        FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
        FcFontSet* set = FcFontList(config, pattern, objects);
        if (set != nullptr) {
            for (int i = 0; i < set->nfont; ++i) {
                FcChar8* name = nullptr;
                for (int k = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, k, &name) ==
                                FcResultMatch;
                     ++k)
                    list.emplace_back(reinterpret_cast<const char*>(name));
            }
            FcFontSetDestroy(set);
        }
        FcObjectSetDestroy(objects);
        FcPatternDestroy(pattern);
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        return list;
    }();
    return names;
}

TSystemFontChoice ChooseSystemFont(std::string_view fontName, int flags)
{
    // An empty name is read as Arial. When no standard font matches, "ABCDEF+Arial-BoldMT" loses
    // "MT", then its six-capital subset tag, becomes "Arial,Bold", splits into "Arial" with Bold
    // set, and aliases to "Liberation Sans".
    std::string name(fontName.empty() ? std::string_view("Arial") : fontName);
    if (EndsWith(name, "MT"))
        name.resize(name.size() - 2);
    if (const std::size_t at = name.find("MT-"); at != std::string::npos)
        name.erase(at, 3);
    if (name.size() >= 7 && name[6] == '+' &&
        std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
        name.erase(0, 7);
    if (const std::size_t plus = name.find('+'); plus != std::string::npos)
        name.resize(plus);
    // Combined suffixes go first: replacing "-Bold" first would turn "-BoldOblique" into
    // ",BoldOblique", which no suffix check below matches.
    ReplaceAll(name, "-BoldItalic", ",BoldItalic");
    ReplaceAll(name, "-BoldOblique", ",BoldItalic");
    ReplaceAll(name, "-Bold", ",Bold");
    ReplaceAll(name, "-Italic", ",Italic");
    ReplaceAll(name, "-Oblique", ",Italic");
    ReplaceAll(name, ",Bold,Bold", ",Bold");
    TSystemFontChoice choice;
    // A standard font whose URW face loads is used as is; otherwise the table's substitute name
    // goes through the steps below, keeping the Bold and Italic that StandardFontFace set.
    if (const int index = StandardFontIndex(name); index >= 0) {
        // The 14 standard fonts are drawn with the installed URW faces made for them.
        choice = StandardFontFace(index);
        if (!LoadSystemFontData(choice).Bytes)
            name = std::string(StandardFont(index).Substitute);
        else
            return choice;
    }
    if (EndsWith(name, ",Bold")) {
        name.resize(name.size() - 5);
        choice.Bold = true;
    }
    if (EndsWith(name, ",Italic")) {
        name.resize(name.size() - 7);
        choice.Italic = true;
    }
    // ",BoldItalic" passes neither earlier test, since neither suffix ends it, and is caught here.
    if (EndsWith(name, ",BoldItalic")) {
        name.resize(name.size() - 11);
        choice.Bold = choice.Italic = true;
    }
    if (const std::string_view alias = AliasOf(name); !alias.empty()) {
        choice.Face = std::string(alias);
        return choice;
    }
    // A name ending in "Italic" glued to a family's spaceless name picks that family in italic.
    for (const std::string& face : InstalledFaceNames()) {
        if (face == name || WithoutSpaces(face) == name) {
            choice.Face = face;
            return choice;
        }
        if (WithoutSpaces(face) + "Italic" == name) {
            choice.Face = face;
            choice.Italic = true;
            return choice;
        }
    }
    // The flags are read as PDF font-descriptor flags: 2 serif, 1 fixed pitch, 64 italic; serif
    // wins over fixed pitch, and bold is dropped.
    choice.Bold = false;
    choice.Italic = (flags & 64) != 0;
    const std::string_view fallback =
        (flags & 2) != 0 ? "Times New Roman" : ((flags & 1) != 0 ? "Courier New" : "Arial");
    choice.Face = std::string(AliasOf(fallback));
    return choice;
}

// Indices 0 to 3 are the mono faces, 4 to 7 sans, 8 to 11 roman, 12 symbol and any other the
// dingbats face; index 6 gives Nimbus Sans bold italic, index 10 Nimbus Roman italic.
TSystemFontChoice StandardFontFace(int index)
{
    TSystemFontChoice choice;
    static constexpr std::string_view Families[] = {"Nimbus Mono PS", "Nimbus Sans", "Nimbus Roman"};
    if (index >= 0 && index < 12) {
        choice.Face = std::string(Families[index / 4]);
        const int style = index % 4;
        if (index < 8) {
            // Courier and Helvetica: plain, bold, bold oblique, oblique.
            choice.Bold = style == 1 || style == 2;
            choice.Italic = style == 2 || style == 3;
        } else {
            // Times: roman, bold, italic, bold italic.
            choice.Bold = style == 1 || style == 3;
            choice.Italic = style == 2 || style == 3;
        }
    } else if (index == 12) {
        choice.Face = "Standard Symbols PS";
    } else {
        choice.Face = "D050000L";
    }
    return choice;
}

TSystemFontData LoadSystemFontData(const TSystemFontChoice& choice)
{
    // Results per face and style, failures included, so a missing family is searched only once per
    // process.
    static std::map<std::tuple<std::string, bool, bool>, TMatch> matches;
    TMatch match;
    {
        std::lock_guard<std::mutex> lock(FontconfigMutex());
        const auto key = std::make_tuple(choice.Face, choice.Bold, choice.Italic);
        auto it = matches.find(key);
        if (it == matches.end())
            it = matches.emplace(key, MatchFamily(choice.Face, choice.Bold, choice.Italic)).first;
        match = it->second;
    }
    // Called after the lock scope ends, because LoadMatched takes the same mutex.
    return LoadMatched(match);
}

TSystemFontData LoadCJKFontData(std::string_view ordering, bool serif)
{
    // Families tried in order for each collection; the IPA faces cover the common Han
    // characters of the others, so they close every list.
    std::vector<std::string_view> families;
    // Other orderings, such as Japan1, try only the two IPA faces.
    if (ordering == "GB1")
        families = {"Noto Sans CJK SC", "WenQuanYi Zen Hei", "AR PL UMing CN"};
    else if (ordering == "CNS1")
        families = {"Noto Sans CJK TC", "AR PL UMing TW", "WenQuanYi Zen Hei"};
    else if (ordering == "Korea1")
        families = {"Noto Sans CJK KR", "NanumGothic", "UnDotum"};
    if (serif) {
        families.push_back("IPAMincho");
        families.push_back("IPAGothic");
    } else {
        families.push_back("IPAGothic");
        families.push_back("IPAMincho");
    }
    // Each family is tried in regular style; empty data means none could be read.
    for (std::string_view family : families) {
        TSystemFontChoice choice;
        choice.Face = std::string(family);
        TSystemFontData data = LoadSystemFontData(choice);
        if (data.Bytes)
            return data;
    }
    return {};
}

std::unique_ptr<TPDFFontRasterizer> MakeSystemRasterizer(const TSystemFontData& data)
{
    if (!data.Bytes)
        return nullptr;
    const std::span<const std::uint8_t> all(*data.Bytes);
    const std::span<const std::uint8_t> face = all.subspan(data.Offset);
    auto trueType = std::make_unique<TPDFTrueTypeRasterizer2>();
    if (!trueType->Load(face, data.Offset))
        return nullptr;
    // An sfnt with a CFF table is drawn by the CFF decoder and the TrueType loader is discarded;
    // if that decoder rejects it, the result is null.
    if (trueType->Parser().CFFOffset() != 0) {
        auto cff = std::make_unique<TPDFType1Decoder>();
        if (!cff->LoadCFF(face))
            return nullptr;
        return cff;
    }
    return trueType;
}

} // namespace vintrel
