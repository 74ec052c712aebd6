// Loading a font dictionary into a record (ISO 32000-1 9.5-9.10): encodings, widths, the
// glyph drawer of the embedded program or of an installed face, CIDFonts and their CMaps.
#include "vintrel/fonts/FontCollection.h"

#include "tables/Encodings.h"
#include "tables/GlyphList.h"
#include "tables/StandardFonts.h"
#include "truetype/TrueTypeParser.h"
#include "type1/Type1Decoder.h"

#include "vintrel/reader/PDFObject.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace vintrel {

namespace {

// Glyph names longer than this are no names a program could hold.
constexpr std::size_t MaxGlyphNameLength = 127;

// Views the bytes of a decoded stream as unsigned bytes without copying; the view is valid only
// while `data` lives, so callers keep the string alive for the whole load.
std::span<const std::uint8_t> Bytes(const std::string& data)
{
    return {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()};
}

// Gives the value of a numeric object, or `fallback` for null, non-numbers and NaN or infinite
// values, so a damaged number never reaches a width or metric.
double NumberOf(TPDFObject* object, double fallback)
{
    if (object == nullptr || object->AsNumeric() == nullptr ||
        !std::isfinite(object->AsNumeric()->Value))
        return fallback;
    return object->AsNumeric()->Value;
}

// Ascent and descent written as fractions of an em by some producers.
double EmMetric(double value, bool descent)
{
    // Values at or below 1 (ascent) or within ±1 (descent) are taken as em fractions and scaled to
    // 1/1000 em: an Ascent of 0.8 becomes 800 and a Descent of -0.2 becomes -200, while 720 or
    // -250 pass unchanged.
    if (!descent && value <= 1)
        return value * 1000;
    if (descent && std::fabs(value) <= 1)
        return value * 1000;
    return value;
}

// Encodes one code point as UTF-16; negative values and values above 0x10FFFF add nothing. Above
// the BMP it writes a surrogate pair: U+1F600 gives v = 0xF600, so 0xD800 + 0x3D = 0xD83D and
// 0xDC00 + 0x200 = 0xDE00.
void AppendUTF16(std::u16string& out, std::int32_t unicode)
{
    if (unicode < 0 || unicode > 0x10FFFF)
        return;
    if (unicode >= 0x10000) {
        const std::int32_t v = unicode - 0x10000;
        out += static_cast<char16_t>(0xD800 + (v >> 10));
        out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    } else {
        out += static_cast<char16_t>(unicode);
    }
}

// Names (and the embedded programs) of one simple font while it is being loaded.
struct TSimpleLoad
{
    // Glyph name of each code, filled from the base encoding and then possibly replaced by
    // built-in, standard or CID-key names before Differences are applied.
    std::array<std::string, 256> Names;
    // True only when Encoding, or its BaseEncoding, names a recognised encoding; when false, a
    // built-in encoding may replace the names.
    bool EncodingNamed = false;
    TBaseEncoding Base = TBaseEncoding::Standard;
    // Borrowed from the font dictionary; null when Encoding is no dictionary or has no Differences
    // array.
    TPDFArray* Differences = nullptr;
    // Set when the drawing names are replaced by CID keys: Differences must then not overwrite
    // them, and the text names are rebuilt separately.
    bool DifferencesAside = false;
    // Looked up only for a Type1-family font without a descriptor; -1 when not looked up or not a
    // standard font.
    int StandardIndex = -1;
    // FontDescriptor Flags; the bit of value 4 marks a symbolic font.
    int Flags = 0;
};

// Overwrites all 256 names, so earlier built-in names or Differences are lost; callers apply
// Differences after the last fill.
void FillNames(TSimpleLoad& load, const TEncodingNames& names)
{
    for (std::size_t i = 0; i < 256; ++i)
        load.Names[i] = std::string(names[i]);
}

// Walks the array as runs: a number sets the next code, and each name after it goes to that code
// and moves it on by one, so [10 /a /b 40 /c] puts a at 10, b at 11 and c at 40. Names for codes
// outside 0..255, or longer than MaxGlyphNameLength, are skipped but still advance the code; other
// objects are ignored. Applying the same array twice gives the same names.
void ApplyDifferences(std::array<std::string, 256>& names, TPDFArray* differences)
{
    if (differences == nullptr)
        return;
    std::int64_t code = 0;
    for (int i = 0; i < differences->Count(); ++i) {
        TPDFObject* item = differences->ItemResolved(i);
        if (item == nullptr)
            continue;
        if (TPDFNumeric* number = item->AsNumeric()) {
            code = number->AsInteger();
        } else if (TPDFName* name = item->AsName()) {
            if (code >= 0 && code <= 255 && name->Value.size() <= MaxGlyphNameLength)
                names[static_cast<std::size_t>(code)] = name->Value;
            ++code;
        }
    }
}

// Only a TPDFType1Decoder has a built-in encoding; any other drawer leaves the names as they are.
// Empty built-in entries become .notdef so every code keeps a name.
void UseBuiltInEncoding(TSimpleLoad& load, TPDFFontRasterizer& drawer)
{
    auto* type1 = dynamic_cast<TPDFType1Decoder*>(&drawer);
    if (type1 == nullptr)
        return;
    const std::array<std::string, 256>& builtIn = type1->BuiltInEncoding();
    for (std::size_t code = 0; code < 256; ++code)
        load.Names[code] = builtIn[code].empty() ? std::string(".notdef") : builtIn[code];
}

} // namespace

TPDFFontCollection::TPDFFontCollection() = default;
TPDFFontCollection::~TPDFFontCollection() = default;

// Fonts are cached by object number alone, so a font referred to again reuses its record,
// including an empty record left by a dictionary that could not be loaded.
void TPDFFontCollection::SelectFont(const TPDFIndRef& reference)
{
    auto it = FByNumber.find(reference.RefObjectNumber);
    if (it != FByNumber.end()) {
        CurrentFont = it->second;
        return;
    }
    TPDFObject* object = reference.Resolve();
    CurrentFont = LoadFont(object, reference.RefObjectNumber);
    FByNumber[reference.RefObjectNumber] = CurrentFont;
}

// Selects only fonts loaded before; an unknown number leaves CurrentFont unchanged.
void TPDFFontCollection::SelectFontByNumber(std::int32_t objectNumber)
{
    auto it = FByNumber.find(objectNumber);
    if (it != FByNumber.end())
        CurrentFont = it->second;
}

void TPDFFontCollection::LoadDirectFont(TPDFDictionary* font)
{
    // A direct dictionary is the same font at every selection: its record is reused.
    auto it = FByDictionary.find(font);
    if (it != FByDictionary.end()) {
        CurrentFont = it->second;
        return;
    }
    CurrentFont = LoadFont(font, 0);
    FByDictionary[font] = CurrentFont;
}

// Every call adds a record owned by FRecords; the returned pointer stays valid as the vector grows
// because each record lives in its own allocation. Widths start at 750 so a missing or
// non-dictionary font still advances; a reference is resolved one level, and Subtype Type0 goes to
// LoadComposite, everything else to LoadInto.
TPDFFontCollectionData* TPDFFontCollection::LoadFont(TPDFObject* font, std::int32_t objectNumber)
{
    auto record = std::make_unique<TPDFFontCollectionData>();
    record->ObjectNumber = objectNumber;
    record->Widths.fill(750);
    if (font != nullptr && font->AsIndRef() != nullptr)
        font = font->AsIndRef()->Resolve();
    TPDFDictionary* dictionary = font != nullptr ? font->AsDictionary() : nullptr;
    if (dictionary != nullptr) {
        if (dictionary->GetName("Subtype") == "Type0")
            LoadComposite(*record, dictionary);
        else
            LoadInto(*record, dictionary);
    }
    FRecords.push_back(std::move(record));
    return FRecords.back().get();
}

std::shared_ptr<TPDFFontRasterizer> TPDFFontCollection::EmbeddedProgram(TPDFStream* stream,
                                                                        TProgramKind asKey,
                                                                        bool symbolic)
{
    // Programs are cached by stream, requested kind and symbolic flag; a symbolic and a
    // non-symbolic use of one stream get separate drawers because Symbolic is set on a TrueType
    // drawer itself.
    const TProgramKey key{stream, asKey, symbolic};
    TProgramKind kind = asKey;
    for (const auto& [k, program] : FPrograms)
        if (k.Stream == key.Stream && k.Kind == key.Kind && k.Symbolic == key.Symbolic)
            return program;
    std::shared_ptr<TPDFFontRasterizer> program;
    const std::string data = stream->GetDecodedData();
    // A program under the wrong key (an OpenType or bare CFF program as FontFile) is read by
    // what its first bytes say it is.
    if (kind == TProgramKind::Type1 && data.size() >= 4) {
        // The four-byte sfnt tags are the TrueType version 0x00010000, 'OTTO', 'true' and the
        // collection tag 'ttcf'; a CFF header starts with major version 1 and minor version 0.
        const std::string_view head(data.data(), 4);
        const bool sfnt = head == std::string_view("\0\1\0\0", 4) || head == "OTTO" ||
                          head == "true" || head == "ttcf";
        const bool cff = data[0] == 1 && data[1] == 0;
        if (sfnt || cff)
            kind = TProgramKind::CFF;
    }
    // A program that yields no glyph at all stays null: its font is then drawn as if it were
    // not embedded, as damaged programs are drawn elsewhere too.
    if (kind == TProgramKind::Type1) {
        auto type1 = std::make_shared<TPDFType1Decoder>();
        TPDFDictionary* d = stream->Dictionary;
        // Length1, Length2 and Length3 give the sizes of the clear, encrypted and trailing parts
        // of the program; each is 0 when absent.
        type1->LoadType1(Bytes(data), d->GetInteger("Length1", 0), d->GetInteger("Length2", 0),
                         d->GetInteger("Length3", 0));
        if (type1->GlyphCount() > 0)
            program = type1;
    } else {
        // FontFile2 and FontFile3 alike: an sfnt wrapper decides between the TrueType and the
        // CFF readers; anything else is a bare CFF program.
        auto trueType = std::make_shared<TPDFTrueTypeRasterizer2>();
        // Taken as TrueType only when it loads, has no 'CFF ' table and holds glyphs; an
        // OpenType/CFF or unreadable sfnt, and any non-sfnt bytes, go to LoadCFF over the whole
        // data.
        if (trueType->Load(Bytes(data)) && trueType->Parser().CFFOffset() == 0 &&
            trueType->Parser().GlyphCount() > 0) {
            trueType->Symbolic = symbolic;
            program = trueType;
        } else {
            auto cff = std::make_shared<TPDFType1Decoder>();
            if (cff->LoadCFF(Bytes(data)) && cff->GlyphCount() > 0)
                program = cff;
        }
    }
    // Null results are cached too, so a program that yields no glyph is decoded only once per key.
    FPrograms.emplace_back(key, program);
    return program;
}

// Builds a simple font's record in stages whose order matters: names from the base encoding, then
// the embedded or substitute drawer (which may replace names with built-in ones or CID keys and
// set widths), then Differences, standard widths and the dictionary's own Widths last; glyph keys
// and text are derived from the final names.
void TPDFFontCollection::LoadInto(TPDFFontCollectionData& record, TPDFDictionary* font)
{
    TSimpleLoad load;
    TPDFDictionary* descriptor = font->GetDictionary("FontDescriptor");
    // Codes without a width fall back to MissingWidth, or 750 when the descriptor or the value is
    // missing.
    const double missing =
        descriptor != nullptr ? NumberOf(descriptor->GetValue("MissingWidth", true), 750) : 750;
    record.Widths.fill(missing);
    if (TPDFObject* base = font->GetValue("BaseFont", true); base != nullptr && base->AsName())
        record.FontName = base->AsName()->Value;

    TPDFObject* encoding = font->GetValue("Encoding", true);
    if (encoding != nullptr) {
        if (TPDFName* name = encoding->AsName()) {
            // An unrecognised encoding name leaves Base at Standard and EncodingNamed false.
            load.EncodingNamed = EncodingFromName(name->Value, load.Base);
        } else if (TPDFDictionary* dict = encoding->AsDictionary()) {
            load.EncodingNamed = EncodingFromName(dict->GetName("BaseEncoding"), load.Base);
            load.Differences = dict->GetArray("Differences");
        }
    }
    FillNames(load, EncodingNames(load.Base));

    const std::string subtype = font->GetName("Subtype");
    const bool type1Family = subtype == "Type1" || subtype == "MMType1";
    std::shared_ptr<TPDFFontRasterizer> drawer;
    bool substituted = false;
    if (descriptor != nullptr) {
        record.Ascent = EmMetric(descriptor->GetNumber("Ascent", 0), false);
        record.Descent = EmMetric(descriptor->GetNumber("Descent", 0), true);
        load.Flags = descriptor->GetInteger("Flags", 0);
    }
    const bool symbolic = (load.Flags & 4) != 0;
    // Type 3 fonts never use an embedded program; FontFile wins over FontFile3, and FontFile3 over
    // FontFile2, when several are present.
    if (descriptor != nullptr && Rasterize && subtype != "Type3") {
        if (TPDFStream* file = descriptor->GetStream("FontFile")) {
            // Type1 programs are keyed as non-symbolic; their built-in names replace the encoding
            // when none was named or the font is symbolic.
            drawer = EmbeddedProgram(file, TProgramKind::Type1, false);
            if (drawer == nullptr)
                NoteDamagedProgram(record, "FontFile");
            else if (!load.EncodingNamed || symbolic)
                UseBuiltInEncoding(load, *drawer);
        } else if (TPDFStream* file3 = descriptor->GetStream("FontFile3")) {
            // A FontFile3 read as a TrueType program keeps the encoding names; only a
            // TPDFType1Decoder's built-in encoding can replace them.
            drawer = EmbeddedProgram(file3, TProgramKind::CFF, symbolic);
            if (drawer == nullptr)
                NoteDamagedProgram(record, "FontFile3");
            else if (!load.EncodingNamed &&
                     dynamic_cast<TPDFType1Decoder*>(drawer.get()) != nullptr)
                UseBuiltInEncoding(load, *drawer);
        } else if (TPDFStream* file2 = descriptor->GetStream("FontFile2")) {
            drawer = EmbeddedProgram(file2, TProgramKind::TrueType, symbolic);
            if (drawer == nullptr) {
                NoteDamagedProgram(record, "FontFile2");
            } else if (dynamic_cast<TPDFTrueTypeRasterizer2*>(drawer.get()) != nullptr &&
                       symbolic) {
                // A symbolic TrueType program is drawn by code: each name becomes a key such as
                // CID:65 for code 65, and Differences are kept off these keys.
                for (std::size_t code = 0; code < 256; ++code)
                    load.Names[code] = "CID:" + std::to_string(code);
                load.DifferencesAside = true;
            } else if (!load.EncodingNamed &&
                       dynamic_cast<TPDFType1Decoder*>(drawer.get()) != nullptr) {
                UseBuiltInEncoding(load, *drawer);
            }
        }
    }
    if (subtype == "Type3") {
        auto type3 = std::make_shared<TPDFType3Rasterizer>(font);
        record.Type3 = type3.get();
        drawer = type3;
        // Type 3 widths are in glyph space; codes without one advance nothing.
        record.Widths.fill(descriptor != nullptr ? NumberOf(descriptor->GetValue("MissingWidth", true), 0) : 0);
    }

    // Without a descriptor, a standard-font name takes the ascent and descent of the standard font
    // table and, when drawing, an installed face for it, falling back to a face chosen by name.
    if (type1Family && descriptor == nullptr) {
        load.StandardIndex = StandardFontIndex(record.FontName);
        if (load.StandardIndex >= 0) {
            const TStandardFontInfo& info = StandardFont(load.StandardIndex);
            record.Ascent = info.Ascent;
            record.Descent = info.Descent;
            // Symbol and ZapfDingbats have encodings of their own (ISO 32000-1 9.6.6.2).
            if (!load.EncodingNamed && load.StandardIndex == 12)
                FillNames(load, StandardFontEncoding(12));
            if (!load.EncodingNamed && load.StandardIndex == 13)
                FillNames(load, StandardFontEncoding(13));
            if (Rasterize) {
                // FontName is replaced by the substitute name, so the fallback face choice below
                // uses that name.
                record.FontName = load.StandardIndex == 13
                                      ? std::string("KelvraDingbats")
                                      : std::string(info.Substitute);
                TSystemFontData data = LoadSystemFontData(StandardFontFace(load.StandardIndex));
                if (!data.Bytes)
                    data = LoadSystemFontData(ChooseSystemFont(record.FontName, 0));
                drawer = SystemDrawer(data, false);
                substituted = true;
            }
        }
    }

    // Any font still without a drawer gets an installed face chosen from its name and Flags; when
    // that face is TrueType, its widths are read for each code whose name it holds.
    if (Rasterize && drawer == nullptr) {
        substituted = true;
        drawer = SystemDrawer(LoadSystemFontData(ChooseSystemFont(record.FontName, load.Flags)),
                              symbolic);
        if (auto* trueType = dynamic_cast<TPDFTrueTypeRasterizer2*>(drawer.get())) {
            if (symbolic) {
                for (std::size_t code = 0; code < 256; ++code)
                    load.Names[code] = "CID:" + std::to_string(code);
                load.DifferencesAside = true;
            }
            // Differences go in first so the widths follow the final names; applying them again
            // below changes nothing.
            ApplyDifferences(load.Names, load.DifferencesAside ? nullptr : load.Differences);
            TPDFTrueTypeParser& parser = trueType->Parser();
            for (std::size_t code = 0; code < 256; ++code) {
                const int glyph = parser.GlyphIndexOfName(load.Names[code]);
                // A name the face does not hold keeps the MissingWidth fallback.
                if (glyph >= 0)
                    record.Widths[code] = parser.AdvanceWidth(glyph);
            }
        }
    }

    if (!load.DifferencesAside)
        ApplyDifferences(load.Names, load.Differences);
    // Standard fonts 0..12 take their widths from the built-in tables, 750 for names a table
    // lacks, replacing any widths read from the face; index 13 keeps its earlier widths.
    if (load.StandardIndex >= 0 && load.StandardIndex <= 12) {
        for (std::size_t code = 0; code < 256; ++code) {
            const int width = StandardGlyphWidth(load.StandardIndex, load.Names[code]);
            record.Widths[code] = width >= 0 ? width : 750;
        }
    }

    // Widths of the dictionary itself win over every source above.
    record.FirstChar = std::clamp(font->GetInteger("FirstChar", 0), 0, 100000);
    record.LastChar = std::clamp(font->GetInteger("LastChar", 0), 0, 255);
    // Widths[i] belongs to code FirstChar + i, and the walk stops past LastChar or 255: FirstChar
    // 32, LastChar 34 and five widths set codes 32, 33 and 34 only. Non-numeric entries give width
    // 0.
    if (TPDFArray* widths = font->GetArray("Widths")) {
        for (int i = 0; i < widths->Count(); ++i) {
            const std::int64_t code = std::int64_t{record.FirstChar} + i;
            if (code > record.LastChar || code > 255)
                break;
            record.Widths[static_cast<std::size_t>(code)] = NumberOf(widths->ItemResolved(i), 0);
        }
    }

    record.Rasterizer = drawer;
    // GlyphKeys are copied here, before the text step below may refill load.Names.
    for (std::size_t code = 0; code < 256; ++code) {
        // An installed face's .notdef (often a box) stands for no glyph of the PDF font.
        if (substituted && load.Names[code] == ".notdef")
            record.GlyphKeys[code].clear();
        else
            record.GlyphKeys[code] = load.Names[code];
    }

    for (std::size_t code = 0; code < 256; ++code)
        record.DisplayText[code] = std::string(PlainTextOfGlyphName(load.Names[code]));

    // Text of each code: from the names, then the ToUnicode map where it has an entry.
    std::array<std::string, 256> textNames = load.Names;
    // The drawing names are CID keys here, so the text is taken from the base encoding plus
    // Differences instead; this refills load.Names, which drawing no longer needs.
    if (load.DifferencesAside) {
        FillNames(load, EncodingNames(load.Base));
        textNames = load.Names;
        ApplyDifferences(textNames, load.Differences);
    }
    for (std::size_t code = 0; code < 256; ++code) {
        record.PlainText[code] = std::string(PlainTextOfGlyphName(textNames[code]));
        // A name with no Unicode value adds nothing, leaving that code's Unicode text empty.
        AppendUTF16(record.UnicodeText[code], UnicodeOfGlyphName(textNames[code]));
    }
    // ToUnicode entries replace the name-derived text code by code, and DisplayText then follows
    // PlainText for all codes.
    if (TPDFStream* toUnicode = font->GetStream("ToUnicode")) {
        record.ToUnicode = ParseToUnicode(toUnicode->GetDecodedData());
        for (std::uint32_t code = 0; code < 256; ++code) {
            std::u16string text;
            if (record.ToUnicode.Lookup(code, text)) {
                // PlainText holds the Windows-1252 form, with '?' for characters the code page
                // lacks.
                record.PlainText[code] = Windows1252Text(text);
                record.UnicodeText[code] = std::move(text);
            }
        }
        record.DisplayText = record.PlainText;
    }
    // A font whose names give no text at all shows its codes as themselves.
    if (std::all_of(record.PlainText.begin(), record.PlainText.end(),
                    [](const std::string& text) { return text.empty(); })) {
        // Each code's byte becomes its text in both forms, so code 0x41 gives "A".
        for (std::size_t code = 0; code < 256; ++code) {
            record.PlainText[code] = std::string(1, static_cast<char>(code));
            record.UnicodeText[code] = std::u16string(1, static_cast<char16_t>(code));
        }
    }
}

// Converts UTF-16 text unit by unit: ASCII and 0xA0..0xFF pass as the same byte, a unit found in
// the table gives 0x80 plus its index, and anything else, including surrogate halves and
// U+0080..U+009F themselves, becomes '?'.
std::string Windows1252Text(std::u16string_view text)
{
    // Windows-1252's characters at 0x80..0x9F; 0 where the code page has none.
    static constexpr char16_t High[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    std::string out;
    out.reserve(text.size());
    for (const char16_t unit : text) {
        if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
            out.push_back(static_cast<char>(unit));
            continue;
        }
        char byte = '?';
        for (std::size_t i = 0; i < 32; ++i) {
            if (High[i] != 0 && High[i] == unit)
                byte = static_cast<char>(0x80 + i);
        }
        out.push_back(byte);
    }
    return out;
}

void TPDFFontCollection::NoteDamagedProgram(const TPDFFontCollectionData& record,
                                            std::string_view key)
{
    // A page may use any number of fonts; past this many the rest are only counted.
    constexpr std::size_t MaxNotes = 16;
    // Keeps at most 16 messages per TakeNotes cycle; later damaged programs only raise
    // FNotesLeftOut.
    if (FNotes.size() >= MaxNotes) {
        ++FNotesLeftOut;
        return;
    }
    // The name comes from the file: printable ASCII only, and not too long for a log line.
    std::string name;
    // At most 64 bytes are kept; spaces, control bytes and bytes outside printable ASCII become
    // '?'.
    for (const char c : std::string_view(record.FontName).substr(0, 64))
        name += c > ' ' && c < 0x7F ? c : '?';
    FNotes.push_back("Font " + name + ": the embedded font program (" + std::string(key) +
                     ") cannot be read; the text is drawn with a substitute font");
}

// Hands over the collected notes plus one summary line for the left-out count, and resets both so
// the next cycle starts empty; clear() is needed because a moved-from vector's contents are
// unspecified.
std::vector<std::string> TPDFFontCollection::TakeNotes()
{
    std::vector<std::string> notes = std::move(FNotes);
    FNotes.clear();
    if (FNotesLeftOut > 0)
        notes.push_back("Embedded programs of " + std::to_string(FNotesLeftOut) +
                        " more fonts cannot be read either");
    FNotesLeftOut = 0;
    return notes;
}

std::shared_ptr<TPDFFontRasterizer> TPDFFontCollection::SystemDrawer(const TSystemFontData& data,
                                                                     bool symbolic)
{
    // Installed-face drawers are shared per file, offset within it and symbolic flag, so fonts on
    // the same face reuse one drawer, and faces of one collection file differ by offset.
    const auto key = std::make_pair(data.File + "#" + std::to_string(data.Offset), symbolic);
    for (const auto& [k, drawer] : FSystemDrawers)
        if (k == key)
            return drawer;
    std::shared_ptr<TPDFFontRasterizer> drawer(MakeSystemRasterizer(data));
    if (auto* trueType = dynamic_cast<TPDFTrueTypeRasterizer2*>(drawer.get()))
        trueType->Symbolic = symbolic;
    FSystemDrawers.emplace_back(key, drawer);
    return drawer;
}

} // namespace vintrel
