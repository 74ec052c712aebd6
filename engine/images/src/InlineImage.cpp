// Inline images (ISO 32000-1 8.9.7): the dictionary between BI and ID, and the end of the data,
// which nothing in the syntax marks reliably.
#include "ImageInternal.h"

#include "vintrel/reader/Filters.h"
#include "vintrel/reader/PDFObject.h"

#include <algorithm>
#include <array>

namespace vintrel {

namespace {

// Inflating the data up to each "EI" candidate costs a pass over the data: after this many
// candidates the first delimited EI is taken.
constexpr int MaxFlateCandidates = 64;
// Dictionary tokens before ID; a real inline dictionary has a dozen.
constexpr int MaxDictionaryTokens = 4096;

std::string_view FullKey(std::string_view key)
{
    static constexpr std::pair<std::string_view, std::string_view> Keys[] = {
        {"W", "Width"},        {"H", "Height"},        {"BPC", "BitsPerComponent"},
        {"IM", "ImageMask"},   {"CS", "ColorSpace"},   {"D", "Decode"},
        {"DP", "DecodeParms"}, {"F", "Filter"},        {"I", "Interpolate"},
        {"L", "Length"}};
    for (const auto& [shortKey, full] : Keys) {
        if (key == shortKey)
            return full;
    }
    return key;
}

std::string_view FullName(std::string_view name)
{
    static constexpr std::pair<std::string_view, std::string_view> Names[] = {
        {"G", "DeviceGray"},        {"RGB", "DeviceRGB"},     {"CMYK", "DeviceCMYK"},
        {"I", "Indexed"},           {"AHx", "ASCIIHexDecode"}, {"A85", "ASCII85Decode"},
        {"LZW", "LZWDecode"},       {"Fl", "FlateDecode"},    {"RL", "RunLengthDecode"},
        {"CCF", "CCITTFaxDecode"},  {"DCT", "DCTDecode"}};
    for (const auto& [shortName, full] : Names) {
        if (name == shortName)
            return full;
    }
    return name;
}

// Names in the value (and one array level below) spelled out.
void ExpandNames(TPDFObject* value)
{
    if (value == nullptr)
        return;
    if (TPDFName* name = value->AsName()) {
        name->Value = std::string(FullName(name->Value));
    } else if (TPDFArray* array = value->AsArray()) {
        for (TPDFObject* item : array->ItemList()) {
            if (item != nullptr && item->AsName() != nullptr)
                item->AsName()->Value = std::string(FullName(item->AsName()->Value));
        }
    }
}

bool IsWhite(char c)
{
    return IsPDFWhiteSpace(static_cast<unsigned char>(c));
}

// Skips one token of the inline dictionary; returns its extent.
std::size_t SkipToken(std::string_view text, std::size_t at)
{
    const std::size_t size = text.size();
    const char c = text[at];
    if (c == '(') {
        int depth = 0;
        for (; at < size; ++at) {
            if (text[at] == '\\') {
                ++at;
            } else if (text[at] == '(') {
                ++depth;
            } else if (text[at] == ')' && --depth == 0) {
                return at + 1;
            }
        }
        return size;
    }
    if (c == '<' && at + 1 < size && text[at + 1] == '<')
        return at + 2;
    if (c == '>' && at + 1 < size && text[at + 1] == '>')
        return at + 2;
    if (c == '<') {
        const std::size_t close = text.find('>', at);
        return close == std::string_view::npos ? size : close + 1;
    }
    if (c == '[' || c == ']' || c == '{' || c == '}')
        return at + 1;
    ++at;
    while (at < size && !IsWhite(text[at]) && !IsPDFDelimiter(static_cast<unsigned char>(text[at])))
        ++at;
    return at;
}

// An "EI" at `at` that stands as its own word: white space (or the data start) before it and
// white space or the end after it.
bool DelimitedEI(std::string_view text, std::size_t at, bool needSpaceBefore)
{
    if (at + 2 > text.size() || text[at] != 'E' || text[at + 1] != 'I')
        return false;
    const bool after = at + 2 == text.size() || IsWhite(text[at + 2]) ||
                       IsPDFDelimiter(static_cast<unsigned char>(text[at + 2]));
    const bool before = !needSpaceBefore || (at > 0 && IsWhite(text[at - 1]));
    return after && before;
}

std::size_t FindDelimitedEI(std::string_view text, std::size_t from)
{
    for (std::size_t at = text.find("EI", from); at != std::string_view::npos;
         at = text.find("EI", at + 1)) {
        if (DelimitedEI(text, at, true))
            return at;
    }
    return std::string_view::npos;
}

// The end of JPEG data: the end-of-image marker found by walking the marker segments.
std::size_t JPEGEnd(std::string_view data)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(data[i]); };
    if (data.size() < 2 || byte(0) != 0xFF || byte(1) != 0xD8)
        return std::string_view::npos;
    std::size_t at = 2;
    // Each step moves forward by at least two bytes.
    while (at + 2 <= data.size()) {
        if (byte(at) != 0xFF)
            return std::string_view::npos;
        const unsigned marker = byte(at + 1);
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        if (marker == 0xD9)
            return at + 2;
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        if (at + 4 > data.size())
            return std::string_view::npos;
        at += 2 + ((static_cast<std::size_t>(byte(at + 2)) << 8) | byte(at + 3));
        if (marker == 0xDA) {
            // Entropy-coded data runs to a marker other than a stuffed zero or a restart.
            while (at + 1 < data.size() &&
                   !(byte(at) == 0xFF && byte(at + 1) != 0 &&
                     !(byte(at + 1) >= 0xD0 && byte(at + 1) <= 0xD7)))
                ++at;
        }
    }
    return std::string_view::npos;
}

int ComponentsOf(TPDFObject* space, const TPDFDictionary* resources)
{
    if (space == nullptr)
        return 1;
    if (TPDFName* name = space->AsName()) {
        const std::string& n = name->Value;
        if (n == "DeviceGray" || n == "Indexed")
            return 1;
        if (n == "DeviceRGB")
            return 3;
        if (n == "DeviceCMYK")
            return 4;
        TPDFDictionary* spaces =
            resources != nullptr ? resources->GetDictionary("ColorSpace") : nullptr;
        space = spaces != nullptr ? spaces->GetValue(n) : nullptr;
    }
    TPDFSimpleColorManager manager;
    std::unique_ptr<TPDFColorSpace> parsed = ParseColorSpace(space, manager);
    return parsed != nullptr ? std::max(1, parsed->ComponentCount()) : 1;
}

} // namespace

bool ParseInlineImage(std::string_view content, std::size_t& position, TPDFStructure& store,
                      const TPDFDictionary* resources, TPDFInlineImage& image)
{
    const std::size_t size = content.size();
    const std::size_t start = position;
    std::size_t at = position;
    std::size_t idAt = std::string_view::npos;
    for (int tokens = 0; tokens < MaxDictionaryTokens; ++tokens) {
        while (at < size && IsWhite(content[at]))
            ++at;
        if (at >= size)
            break;
        if (content[at] == '%') {
            while (at < size && content[at] != '\n' && content[at] != '\r')
                ++at;
            continue;
        }
        const std::size_t end = SkipToken(content, at);
        if (content.substr(at, end - at) == "ID") {
            idAt = at;
            break;
        }
        at = end;
    }
    if (idAt == std::string_view::npos) {
        position = size;
        return false;
    }

    // The dictionary, keys and names spelled out.
    std::string text = "<<";
    text.append(content.substr(start, idAt - start));
    text.append(">>");
    TPDFObject* parsed = store.ParseObject(text);
    TPDFDictionary* dictionary = store.NewDictionary();
    if (parsed != nullptr && parsed->AsDictionary() != nullptr) {
        for (const TPDFDictionaryEntry& entry : parsed->AsDictionary()->EntryList()) {
            const std::string_view key = FullKey(entry.Key->Value);
            if (key == "Filter" || key == "ColorSpace")
                ExpandNames(entry.Value);
            if (dictionary->IndexOfKey(key) < 0)
                dictionary->AddEntry(store.KeyName(key), entry.Value);
        }
    }
    image.Dictionary = dictionary;

    // The data starts after the one white-space character that ends ID.
    std::size_t dataStart = idAt + 2;
    if (dataStart < size && IsWhite(content[dataStart]))
        ++dataStart;
    dataStart = std::min(dataStart, size);
    const std::string_view rest = content.substr(dataStart);

    std::string firstFilter;
    std::size_t filterCount = 0;
    if (TPDFObject* filter = dictionary->GetValue("Filter")) {
        if (filter->AsName() != nullptr) {
            firstFilter = filter->AsName()->Value;
            filterCount = 1;
        } else if (TPDFArray* list = filter->AsArray()) {
            filterCount = static_cast<std::size_t>(list->Count());
            if (list->Count() > 0 && list->Items(0)->AsName() != nullptr)
                firstFilter = list->Items(0)->AsName()->Value;
        }
    }

    std::size_t searchFrom = 0;
    std::size_t end = std::string_view::npos;
    const auto endAfter = [&](std::size_t dataEnd) {
        // The data ends there; EI follows after optional white space.
        std::size_t k = dataEnd;
        while (k < rest.size() && IsWhite(rest[k]))
            ++k;
        if (DelimitedEI(rest, k, false))
            end = k;
        searchFrom = dataEnd;
    };
    const TPDFObject* maskValue = dictionary->GetValue("ImageMask");
    const bool mask = maskValue != nullptr && maskValue->Kind() == TPDFObjectKind::Boolean &&
                      static_cast<const TPDFBoolean*>(maskValue)->Value;
    const std::int64_t w = std::clamp(dictionary->GetInteger("Width", 0), 0, 1 << 24);
    const std::int64_t h = std::clamp(dictionary->GetInteger("Height", 0), 0, 1 << 24);
    const std::int64_t bpc =
        mask ? 1 : std::clamp(dictionary->GetInteger("BitsPerComponent", 8), 1, 16);
    const std::int64_t n =
        mask ? 1 : ComponentsOf(dictionary->GetValue("ColorSpace"), resources);
    // Sizes from the file: 64-bit, and each factor bounded above.
    const std::int64_t expected = (w * n * bpc + 7) / 8 * h;
    if (filterCount == 0) {
        if (expected <= static_cast<std::int64_t>(rest.size()))
            endAfter(static_cast<std::size_t>(expected));
    } else if (firstFilter == "DCTDecode") {
        const std::size_t jpegEnd = JPEGEnd(rest);
        if (jpegEnd != std::string_view::npos)
            endAfter(jpegEnd);
    } else if (firstFilter == "ASCII85Decode" || firstFilter == "ASCIIHexDecode") {
        const std::size_t close = rest.find(firstFilter == "ASCII85Decode" ? "~>" : ">");
        if (close != std::string_view::npos)
            endAfter(close + (firstFilter == "ASCII85Decode" ? 2 : 1));
    } else if (firstFilter == "FlateDecode" && filterCount == 1) {
        // The first EI before which the data inflates completely: "EI" can occur inside
        // compressed bytes.
        std::size_t candidate = FindDelimitedEI(rest, 0);
        for (int tries = 0; candidate != std::string_view::npos && tries < MaxFlateCandidates;
             ++tries) {
            // Only the size is needed: the output is counted, never held. Pictures larger
            // than a stream may be are read a row at a time, so their cap is their own size.
            const std::int64_t cap = std::max(
                std::min<std::int64_t>(2 * expected + (1 << 20),
                                       static_cast<std::int64_t>(MaxDecodedStreamSize)),
                expected + (1 << 20));
            const std::size_t inflated =
                InflatedSize(rest.substr(0, candidate), static_cast<std::size_t>(cap));
            if (expected - static_cast<std::int64_t>(inflated) < 4) {
                end = candidate;
                break;
            }
            candidate = FindDelimitedEI(rest, candidate + 2);
        }
    }
    if (end == std::string_view::npos)
        end = FindDelimitedEI(rest, searchFrom);
    if (end == std::string_view::npos && searchFrom > 0)
        end = FindDelimitedEI(rest, 0);
    if (end == std::string_view::npos) {
        position = size;
        return false;
    }
    image.Data.assign(rest.substr(0, end));
    image.DataStart = dataStart;
    image.DataEnd = dataStart + end;
    position = dataStart + end + 2;
    return true;
}

} // namespace vintrel
