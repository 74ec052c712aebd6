// Composite fonts (ISO 32000-1 9.7): the Type0 dictionary, its one CIDFont descendant, the
// Encoding CMap, widths, CIDToGIDMap, and the installed faces that stand in for CJK fonts.
#include "truetype/TrueTypeParser.h"
#include "type1/Type1Decoder.h"

#include "vintrel/fonts/FontCollection.h"
#include "vintrel/reader/PDFObject.h"

#include <cmath>

namespace vintrel {

namespace {

// A CIDToGIDMap holds two bytes per CID of at most 65536 CIDs.
constexpr std::size_t MaxCIDToGIDMap = 2 * 65536;

// Reads a CIDSystemInfo entry as text whether it is a string, a name or a number: a Supplement of
// 6 becomes "6", and missing or other values give an empty string.
std::string TextOf(TPDFDictionary* dictionary, std::string_view key)
{
    TPDFObject* value = dictionary->GetValue(key, true);
    if (value == nullptr)
        return {};
    if (TPDFString* text = value->AsString())
        return text->Value;
    if (TPDFName* name = value->AsName())
        return name->Value;
    if (TPDFNumeric* number = value->AsNumeric())
        return std::to_string(number->AsInteger());
    return {};
}

} // namespace

// Fills a Type0 record: the Encoding CMap and writing mode, ToUnicode, then the single CIDFont's
// system info, widths, CIDToGIDMap and drawer. Returning early leaves IsComposite set with no
// drawer or CID widths.
void TPDFFontCollection::LoadComposite(TPDFFontCollectionData& record, TPDFDictionary* type0)
{
    record.IsComposite = true;
    if (TPDFObject* base = type0->GetValue("BaseFont", true); base != nullptr && base->AsName())
        record.FontName = base->AsName()->Value;

    TPDFObject* encoding = type0->GetValue("Encoding", true);
    if (encoding != nullptr) {
        if (TPDFName* name = encoding->AsName()) {
            record.CMapName = name->Value;
            // Predefined CMaps are looked up by name; CMapName is kept only in this case.
            record.CodeMap = TPDFCodeMap::Predefined(name->Value);
        } else if (TPDFStream* stream = encoding->AsStream()) {
            record.CodeMap = TPDFCodeMap::Parse(stream->GetDecodedData());
            // An embedded CMap naming a predefined one only by /UseCMap is read the same way.
            if (record.CodeMap == nullptr) {
                const std::string use = stream->Dictionary->GetName("UseCMap");
                if (!use.empty())
                    record.CodeMap = TPDFCodeMap::Predefined(use);
            }
        }
    }
    // Without a code map, WMode keeps the record's default.
    if (record.CodeMap != nullptr)
        record.WMode = record.CodeMap->WMode();
    if (TPDFStream* toUnicode = type0->GetStream("ToUnicode"))
        record.ToUnicode = ParseToUnicode(toUnicode->GetDecodedData());

    // Exactly one descendant, and it must be a CIDFont: a Type0 (itself or another) or any
    // other dictionary there leaves the record empty, so it advances and draws nothing.
    TPDFArray* descendants = type0->GetArray("DescendantFonts");
    if (descendants == nullptr || descendants->Count() != 1)
        return;
    TPDFObject* item = descendants->ItemResolved(0);
    TPDFDictionary* cidFont = item != nullptr ? item->AsDictionary() : nullptr;
    if (cidFont == nullptr)
        return;
    const std::string subtype = cidFont->GetName("Subtype");
    if (subtype != "CIDFontType0" && subtype != "CIDFontType2")
        return;

    std::string ordering;
    if (TPDFDictionary* info = cidFont->GetDictionary("CIDSystemInfo")) {
        ordering = TextOf(info, "Ordering");
        // Joined as Registry-Ordering-Supplement, e.g. Adobe-Japan1-6; UnicodeForCode splits this
        // string at its dashes again.
        record.CIDSystemInfo =
            TextOf(info, "Registry") + "-" + ordering + "-" + TextOf(info, "Supplement");
    }
    // DW defaults to 1000 when absent.
    record.CIDWidths.Parse(cidFont->GetArray("W"), cidFont->GetNumber("DW", 1000));
    {
        // Vertical defaults when DW2 is absent or not a two-element array: origin 880 and advance
        // -1000, and each element falls back on its own.
        double vy = 880, w1y = -1000;
        if (TPDFArray* dw2 = cidFont->GetArray("DW2"); dw2 != nullptr && dw2->Count() == 2) {
            vy = dw2->NumberAt(0, 880);
            w1y = dw2->NumberAt(1, -1000);
        }
        record.CIDWidths.ParseVertical(cidFont->GetArray("W2"), vy, w1y);
    }
    // Set once a CIDFont was accepted, whether or not W or DW were present.
    record.HasCIDWidths = true;
    if (TPDFStream* map = cidFont->GetStream("CIDToGIDMap")) {
        record.CIDToGIDMap = map->GetDecodedData();
        // Longer maps are cut to 65536 two-byte entries; shorter ones are kept as they are.
        if (record.CIDToGIDMap.size() > MaxCIDToGIDMap)
            record.CIDToGIDMap.resize(MaxCIDToGIDMap);
    }

    TPDFDictionary* descriptor = cidFont->GetDictionary("FontDescriptor");
    int flags = 0;
    std::shared_ptr<TPDFFontRasterizer> drawer;
    if (descriptor != nullptr) {
        // Ascent and Descent are taken as written, without the em-fraction scaling used for simple
        // fonts.
        record.Ascent = descriptor->GetNumber("Ascent", 0);
        record.Descent = descriptor->GetNumber("Descent", 0);
        flags = descriptor->GetInteger("Flags", 0);
        if (Rasterize) {
            // FontFile2 is tried before FontFile3 and FontFile; each is keyed as non-symbolic.
            if (TPDFStream* file2 = descriptor->GetStream("FontFile2")) {
                drawer = EmbeddedProgram(file2, TProgramKind::TrueType, false);
                if (drawer == nullptr)
                    NoteDamagedProgram(record, "FontFile2");
            } else if (TPDFStream* file3 = descriptor->GetStream("FontFile3")) {
                drawer = EmbeddedProgram(file3, TProgramKind::CFF, false);
                if (drawer == nullptr)
                    NoteDamagedProgram(record, "FontFile3");
            } else if (TPDFStream* file = descriptor->GetStream("FontFile")) {
                drawer = EmbeddedProgram(file, TProgramKind::Type1, false);
                if (drawer == nullptr)
                    NoteDamagedProgram(record, "FontFile");
            }
        }
    }
    // Only a CFF or Type 1 decoder sets CIDKeyedProgram; any other drawer leaves it unchanged.
    if (auto* cff = dynamic_cast<TPDFType1Decoder*>(drawer.get()))
        record.CIDKeyedProgram = cff->IsCIDKeyed();
    if (Rasterize && drawer == nullptr) {
        // Not embedded: an installed face drawn by Unicode. CJK collections go to a CJK face,
        // everything else to the face its name chooses.
        const bool serif = (flags & 2) != 0 || record.FontName.find("Mincho") != std::string::npos ||
                           record.FontName.find("Ming") != std::string::npos ||
                           record.FontName.find("Song") != std::string::npos ||
                           record.FontName.find("Batang") != std::string::npos;
        TSystemFontData data;
        // Only the four CJK orderings ask for a CJK face; when none loads, or for any other
        // ordering, a face chosen from the name and Flags is used.
        if (ordering == "Japan1" || ordering == "GB1" || ordering == "CNS1" || ordering == "Korea1")
            data = LoadCJKFontData(ordering, serif);
        if (!data.Bytes)
            data = LoadSystemFontData(ChooseSystemFont(record.FontName, flags));
        auto face = std::make_unique<TPDFTrueTypeRasterizer2>();
        // Table offsets in a collection count from the file start, so the span starts at the face
        // and Offset is subtracted from each; a TrueType-outlined face is wrapped and marked for
        // lookup by code point, while a face with a CFF table, or no bytes, goes through
        // SystemDrawer.
        if (data.Bytes &&
            face->Load(std::span<const std::uint8_t>(*data.Bytes).subspan(data.Offset), data.Offset) &&
            face->Parser().CFFOffset() == 0) {
            drawer = std::make_shared<TPDFSimpleTrueTypeRasterizer>(std::move(face));
            record.UnicodeByCodePoint = true;
        } else {
            drawer = SystemDrawer(data, false);
        }
        // UnicodeKeyed is set only on this path, and only when some drawer was found.
        record.UnicodeKeyed = drawer != nullptr;
    }
    record.Rasterizer = drawer;
}

// Splits a string into codes with the current font's CMap, with each code's byte length alongside;
// without a current font or CMap both vectors stay empty.
void TPDFFontCollection::CodesFromString(std::string_view bytes, std::vector<std::uint32_t>& codes,
                                         std::vector<std::uint8_t>& lengths) const
{
    codes.clear();
    lengths.clear();
    const TPDFFontCollectionData* font = CurrentFont;
    if (font == nullptr || font->CodeMap == nullptr)
        return;
    std::size_t position = 0;
    std::uint32_t code = 0;
    int length = 0;
    // Every code takes at least one byte, so the walk ends with the string.
    while (position < bytes.size()) {
        const std::size_t before = position;
        // A false return drops the rest of the string, keeping the codes read so far.
        if (!font->CodeMap->NextCode(bytes, position, code, length))
            break;
        if (position <= before)
            position = before + 1;
        codes.push_back(code);
        lengths.push_back(static_cast<std::uint8_t>(length));
    }
}

// Gives 0 when there is no current font or code map; otherwise the CMap's CID for the code and its
// byte length.
std::uint32_t TPDFFontCollection::CIDOfCode(std::uint32_t code, int length) const noexcept
{
    const TPDFFontCollectionData* font = CurrentFont;
    if (font == nullptr || font->CodeMap == nullptr)
        return 0;
    return font->CodeMap->CodeToCID(code, length);
}

std::u16string TPDFFontCollection::UnicodeForCode(std::uint32_t code, int length) const
{
    std::u16string text;
    const TPDFFontCollectionData* font = CurrentFont;
    if (font == nullptr)
        return text;
    // Simple fonts give the per-code text, and codes of 256 and above give empty text.
    if (!font->IsComposite) {
        if (code < 256)
            text = font->UnicodeText[code];
        return text;
    }
    // Composite fonts try ToUnicode first; only codes it lacks fall through to the CID
    // collections.
    if (font->ToUnicode.Lookup(code, text))
        return text;
    const std::uint32_t cid = CIDOfCode(code, length);
    const std::string_view info = font->CIDSystemInfo;
    const std::size_t dash = info.find('-');
    if (dash != std::string_view::npos) {
        const std::string_view rest = info.substr(dash + 1);
        const std::string_view ordering = rest.substr(0, rest.find('-'));
        if (ordering == "Identity") {
            // For an Identity ordering the code itself, not its CID, becomes the text, cut to one
            // UTF-16 unit.
            text += static_cast<char16_t>(code & 0xFFFF);
            return text;
        }
        // The CID's text comes from the Registry-Ordering collection: Adobe-Japan1-6 is cut at its
        // second dash to Adobe-Japan1. CIDSystemInfo without a dash gives empty text.
        CIDToUnicode(info.substr(0, dash + 1 + ordering.size()), cid, text);
    }
    return text;
}

} // namespace vintrel
