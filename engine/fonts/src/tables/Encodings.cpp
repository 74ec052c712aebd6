/*
 * Builds the 256-entry glyph-name tables of the base encodings of simple fonts and maps glyph
 * names to plain and Unicode text. The Latin encodings come from the LatinNames table, which gives
 * each name its code in every Latin encoding; MacExpert comes from the list below, Symbol and
 * Dingbats from complete 256-entry tables. EncodingNames builds all seven tables once, on first
 * call, and hands out references to them. EncodingFromName turns the PDF name of an encoding into
 * the enum value that picks a table.
 */
#include "tables/Encodings.h"

#include "tables/EncodingsData.h"

#include <algorithm>

namespace vintrel {

namespace {

// One code and glyph name of MacExpertEncoding; codes not listed stay .notdef.
struct TExpertCode
{
    unsigned char Code;
    std::string_view Name;
};

// MacExpertEncoding (ISO 32000-1 Annex D.4), codes in octal as the annex lists them.
constexpr TExpertCode MacExpertCodes[] = {
    {040, "space"},
    {041, "exclamsmall"},
    {042, "Hungarumlautsmall"},
    {043, "centoldstyle"},
    {044, "dollaroldstyle"},
    {045, "dollarsuperior"},
    {046, "ampersandsmall"},
    {047, "Acutesmall"},
    {050, "parenleftsuperior"},
    {051, "parenrightsuperior"},
    {052, "twodotenleader"},
    {053, "onedotenleader"},
    {054, "comma"},
    {055, "hyphen"},
    {056, "period"},
    {057, "fraction"},
    {060, "zerooldstyle"},
    {061, "oneoldstyle"},
    {062, "twooldstyle"},
    {063, "threeoldstyle"},
    {064, "fouroldstyle"},
    {065, "fiveoldstyle"},
    {066, "sixoldstyle"},
    {067, "sevenoldstyle"},
    {070, "eightoldstyle"},
    {071, "nineoldstyle"},
    {072, "colon"},
    {073, "semicolon"},
    {075, "threequartersemdash"},
    {077, "questionsmall"},
    {0104, "Ethsmall"},
    {0107, "onequarter"},
    {0110, "onehalf"},
    {0111, "threequarters"},
    {0112, "oneeighth"},
    {0113, "threeeighths"},
    {0114, "fiveeighths"},
    {0115, "seveneighths"},
    {0116, "onethird"},
    {0117, "twothirds"},
    {0126, "ff"},
    {0127, "fi"},
    {0130, "fl"},
    {0131, "ffi"},
    {0132, "ffl"},
    {0133, "parenleftinferior"},
    {0135, "parenrightinferior"},
    {0136, "Circumflexsmall"},
    {0137, "hypheninferior"},
    {0140, "Gravesmall"},
    {0141, "Asmall"},
    {0142, "Bsmall"},
    {0143, "Csmall"},
    {0144, "Dsmall"},
    {0145, "Esmall"},
    {0146, "Fsmall"},
    {0147, "Gsmall"},
    {0150, "Hsmall"},
    {0151, "Ismall"},
    {0152, "Jsmall"},
    {0153, "Ksmall"},
    {0154, "Lsmall"},
    {0155, "Msmall"},
    {0156, "Nsmall"},
    {0157, "Osmall"},
    {0160, "Psmall"},
    {0161, "Qsmall"},
    {0162, "Rsmall"},
    {0163, "Ssmall"},
    {0164, "Tsmall"},
    {0165, "Usmall"},
    {0166, "Vsmall"},
    {0167, "Wsmall"},
    {0170, "Xsmall"},
    {0171, "Ysmall"},
    {0172, "Zsmall"},
    {0173, "colonmonetary"},
    {0174, "onefitted"},
    {0175, "rupiah"},
    {0176, "Tildesmall"},
    {0201, "asuperior"},
    {0202, "centsuperior"},
    {0207, "Aacutesmall"},
    {0210, "Agravesmall"},
    {0211, "Acircumflexsmall"},
    {0212, "Adieresissmall"},
    {0213, "Atildesmall"},
    {0214, "Aringsmall"},
    {0215, "Ccedillasmall"},
    {0216, "Eacutesmall"},
    {0217, "Egravesmall"},
    {0220, "Ecircumflexsmall"},
    {0221, "Edieresissmall"},
    {0222, "Iacutesmall"},
    {0223, "Igravesmall"},
    {0224, "Icircumflexsmall"},
    {0225, "Idieresissmall"},
    {0226, "Ntildesmall"},
    {0227, "Oacutesmall"},
    {0230, "Ogravesmall"},
    {0231, "Ocircumflexsmall"},
    {0232, "Odieresissmall"},
    {0233, "Otildesmall"},
    {0234, "Uacutesmall"},
    {0235, "Ugravesmall"},
    {0236, "Ucircumflexsmall"},
    {0237, "Udieresissmall"},
    {0241, "eightsuperior"},
    {0242, "fourinferior"},
    {0243, "threeinferior"},
    {0244, "sixinferior"},
    {0245, "eightinferior"},
    {0246, "seveninferior"},
    {0247, "Scaronsmall"},
    {0251, "centinferior"},
    {0252, "twoinferior"},
    {0254, "Dieresissmall"},
    {0256, "Caronsmall"},
    {0257, "osuperior"},
    {0260, "fiveinferior"},
    {0262, "commainferior"},
    {0263, "periodinferior"},
    {0264, "Yacutesmall"},
    {0266, "dollarinferior"},
    {0271, "Thornsmall"},
    {0273, "nineinferior"},
    {0274, "zeroinferior"},
    {0275, "Zcaronsmall"},
    {0276, "AEsmall"},
    {0277, "Oslashsmall"},
    {0300, "questiondownsmall"},
    {0301, "oneinferior"},
    {0302, "Lslashsmall"},
    {0311, "Cedillasmall"},
    {0317, "OEsmall"},
    {0320, "figuredash"},
    {0321, "hyphensuperior"},
    {0326, "exclamdownsmall"},
    {0330, "Ydieresissmall"},
    {0332, "onesuperior"},
    {0333, "twosuperior"},
    {0334, "threesuperior"},
    {0335, "foursuperior"},
    {0336, "fivesuperior"},
    {0337, "sixsuperior"},
    {0340, "sevensuperior"},
    {0341, "ninesuperior"},
    {0342, "zerosuperior"},
    {0344, "esuperior"},
    {0345, "rsuperior"},
    {0346, "tsuperior"},
    {0351, "isuperior"},
    {0352, "ssuperior"},
    {0353, "dsuperior"},
    {0361, "lsuperior"},
    {0362, "Ogoneksmall"},
    {0363, "Brevesmall"},
    {0364, "Macronsmall"},
    {0365, "bsuperior"},
    {0366, "nsuperior"},
    {0367, "msuperior"},
    {0370, "commasuperior"},
    {0371, "periodsuperior"},
    {0372, "Dotaccentsmall"},
    {0373, "Ringsmall"},
};

// Every code starts as .notdef and each LatinNames entry fills the code it has in this encoding; a
// negative or out-of-range code means the name is absent there. Any encoding other than the three
// named cases reads the PDFDoc column.
TEncodingNames BuildLatin(TBaseEncoding encoding)
{
    TEncodingNames names;
    names.fill(".notdef");
    for (const TLatinName& latin : LatinNames) {
        short code = -1;
        switch (encoding) {
        case TBaseEncoding::Standard:
            code = latin.Standard;
            break;
        case TBaseEncoding::MacRoman:
            code = latin.MacRoman;
            break;
        case TBaseEncoding::WinAnsi:
            code = latin.WinAnsi;
            break;
        default:
            code = latin.PDFDoc;
            break;
        }
        if (code >= 0 && code < 256)
            names[static_cast<std::size_t>(code)] = latin.Name;
    }
    if (encoding == TBaseEncoding::WinAnsi) {
        // Annex D.2 notes: WinAnsi also places space at 240 and hyphen at 255 (octal), and
        // every other unused code from 041 on shows a bullet.
        for (std::size_t code = 33; code < 256; ++code) {
            if (names[code] != ".notdef")
                continue;
            names[code] = code == 160 ? "space" : code == 173 ? "hyphen" : "bullet";
        }
    } else if (encoding == TBaseEncoding::MacRoman)
        names[202] = "space";
    return names;
}

// Copies 256 names, so table must hold at least 256 entries.
TEncodingNames BuildTable(const std::string_view* table)
{
    TEncodingNames names;
    std::copy(table, table + 256, names.begin());
    return names;
}

TEncodingNames BuildMacExpert()
{
    TEncodingNames names;
    names.fill(".notdef");
    for (const TExpertCode& entry : MacExpertCodes)
        names[entry.Code] = entry.Name;
    return names;
}

// lower_bound needs LatinNames sorted ascending by Name in string_view order; a name not present
// gives nullptr.
const TLatinName* FindLatin(std::string_view name) noexcept
{
    const TLatinName* end = LatinNames + LatinNameCount;
    const TLatinName* it =
        std::lower_bound(LatinNames, end, name, [](const TLatinName& entry, std::string_view key) {
            return entry.Name < key;
        });
    return it != end && it->Name == name ? it : nullptr;
}

} // namespace

const TEncodingNames& EncodingNames(TBaseEncoding encoding) noexcept
{
    // Initialized once, on the first call, by the rules for function-local statics. Positions are
    // read by the numeric value of encoding, so this order has to follow the enumerator values; a
    // value of 7 or more falls back to the table at index 0.
    static const TEncodingNames tables[7] = {
        BuildLatin(TBaseEncoding::Standard),
        BuildLatin(TBaseEncoding::MacRoman),
        BuildLatin(TBaseEncoding::WinAnsi),
        BuildLatin(TBaseEncoding::PDFDoc),
        BuildMacExpert(),
        BuildTable(SymbolEncodingTable),
        BuildTable(DingbatsEncodingTable),
    };
    auto index = static_cast<std::size_t>(encoding);
    return tables[index < 7 ? index : 0];
}

bool EncodingFromName(std::string_view name, TBaseEncoding& encoding) noexcept
{
    // Only these five names are recognized, so Symbol and Dingbats are never chosen by name. On no
    // match encoding is untouched and false is returned.
    static constexpr std::pair<std::string_view, TBaseEncoding> names[] = {
        {"StandardEncoding", TBaseEncoding::Standard},
        {"MacRomanEncoding", TBaseEncoding::MacRoman},
        {"WinAnsiEncoding", TBaseEncoding::WinAnsi},
        {"PDFDocEncoding", TBaseEncoding::PDFDoc},
        {"MacExpertEncoding", TBaseEncoding::MacExpert},
    };
    for (const auto& [text, value] : names) {
        if (text == name) {
            encoding = value;
            return true;
        }
    }
    return false;
}

// ff and ffi are answered before the lookup with the glyph name itself, which spells the letters;
// any other name missing from LatinNames gives an empty view.
std::string_view PlainTextOfGlyphName(std::string_view name) noexcept
{
    // Ligatures outside the Latin set still read as their letters.
    if (name == "ff" || name == "ffi")
        return name;
    const TLatinName* latin = FindLatin(name);
    return latin ? latin->Plain : std::string_view();
}

// Same lookup as above but returning UTF-16 text; the views point at string literals or at the
// static name table.
std::u16string_view UnicodeTextOfGlyphName(std::string_view name) noexcept
{
    if (name == "ff")
        return u"ff";
    if (name == "ffi")
        return u"ffi";
    const TLatinName* latin = FindLatin(name);
    return latin ? latin->Unicode : std::u16string_view();
}

} // namespace vintrel
