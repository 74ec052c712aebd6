// The fixed tables of the Compact Font Format (Adobe Technical Note 5176): the 391 standard
// strings (Appendix A), the Standard and Expert encodings (Appendix B) and the Expert and
// Expert Subset charsets (Appendix C), written as SIDs.
#include "type1/Type1Internal.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace vintrel::type1 {

namespace {

// Position in the array is the SID: index 0 is .notdef, 1 is space and 34 is A, so the encoding
// tables below can name glyphs by number alone and StandardString can index directly.
constexpr std::array<std::string_view, StandardStringCount> StandardStrings = {
    ".notdef",
    "space",
    "exclam",
    "quotedbl",
    "numbersign",
    "dollar",
    "percent",
    "ampersand",
    "quoteright",
    "parenleft",
    "parenright",
    "asterisk",
    "plus",
    "comma",
    "hyphen",
    "period",
    "slash",
    "zero",
    "one",
    "two",
    "three",
    "four",
    "five",
    "six",
    "seven",
    "eight",
    "nine",
    "colon",
    "semicolon",
    "less",
    "equal",
    "greater",
    "question",
    "at",
    "A",
    "B",
    "C",
    "D",
    "E",
    "F",
    "G",
    "H",
    "I",
    "J",
    "K",
    "L",
    "M",
    "N",
    "O",
    "P",
    "Q",
    "R",
    "S",
    "T",
    "U",
    "V",
    "W",
    "X",
    "Y",
    "Z",
    "bracketleft",
    "backslash",
    "bracketright",
    "asciicircum",
    "underscore",
    "quoteleft",
    "a",
    "b",
    "c",
    "d",
    "e",
    "f",
    "g",
    "h",
    "i",
    "j",
    "k",
    "l",
    "m",
    "n",
    "o",
    "p",
    "q",
    "r",
    "s",
    "t",
    "u",
    "v",
    "w",
    "x",
    "y",
    "z",
    "braceleft",
    "bar",
    "braceright",
    "asciitilde",
    "exclamdown",
    "cent",
    "sterling",
    "fraction",
    "yen",
    "florin",
    "section",
    "currency",
    "quotesingle",
    "quotedblleft",
    "guillemotleft",
    "guilsinglleft",
    "guilsinglright",
    "fi",
    "fl",
    "endash",
    "dagger",
    "daggerdbl",
    "periodcentered",
    "paragraph",
    "bullet",
    "quotesinglbase",
    "quotedblbase",
    "quotedblright",
    "guillemotright",
    "ellipsis",
    "perthousand",
    "questiondown",
    "grave",
    "acute",
    "circumflex",
    "tilde",
    "macron",
    "breve",
    "dotaccent",
    "dieresis",
    "ring",
    "cedilla",
    "hungarumlaut",
    "ogonek",
    "caron",
    "emdash",
    "AE",
    "ordfeminine",
    "Lslash",
    "Oslash",
    "OE",
    "ordmasculine",
    "ae",
    "dotlessi",
    "lslash",
    "oslash",
    "oe",
    "germandbls",
    "onesuperior",
    "logicalnot",
    "mu",
    "trademark",
    "Eth",
    "onehalf",
    "plusminus",
    "Thorn",
    "onequarter",
    "divide",
    "brokenbar",
    "degree",
    "thorn",
    "threequarters",
    "twosuperior",
    "registered",
    "minus",
    "eth",
    "multiply",
    "threesuperior",
    "copyright",
    "Aacute",
    "Acircumflex",
    "Adieresis",
    "Agrave",
    "Aring",
    "Atilde",
    "Ccedilla",
    "Eacute",
    "Ecircumflex",
    "Edieresis",
    "Egrave",
    "Iacute",
    "Icircumflex",
    "Idieresis",
    "Igrave",
    "Ntilde",
    "Oacute",
    "Ocircumflex",
    "Odieresis",
    "Ograve",
    "Otilde",
    "Scaron",
    "Uacute",
    "Ucircumflex",
    "Udieresis",
    "Ugrave",
    "Yacute",
    "Ydieresis",
    "Zcaron",
    "aacute",
    "acircumflex",
    "adieresis",
    "agrave",
    "aring",
    "atilde",
    "ccedilla",
    "eacute",
    "ecircumflex",
    "edieresis",
    "egrave",
    "iacute",
    "icircumflex",
    "idieresis",
    "igrave",
    "ntilde",
    "oacute",
    "ocircumflex",
    "odieresis",
    "ograve",
    "otilde",
    "scaron",
    "uacute",
    "ucircumflex",
    "udieresis",
    "ugrave",
    "yacute",
    "ydieresis",
    "zcaron",
    "exclamsmall",
    "Hungarumlautsmall",
    "dollaroldstyle",
    "dollarsuperior",
    "ampersandsmall",
    "Acutesmall",
    "parenleftsuperior",
    "parenrightsuperior",
    "twodotenleader",
    "onedotenleader",
    "zerooldstyle",
    "oneoldstyle",
    "twooldstyle",
    "threeoldstyle",
    "fouroldstyle",
    "fiveoldstyle",
    "sixoldstyle",
    "sevenoldstyle",
    "eightoldstyle",
    "nineoldstyle",
    "commasuperior",
    "threequartersemdash",
    "periodsuperior",
    "questionsmall",
    "asuperior",
    "bsuperior",
    "centsuperior",
    "dsuperior",
    "esuperior",
    "isuperior",
    "lsuperior",
    "msuperior",
    "nsuperior",
    "osuperior",
    "rsuperior",
    "ssuperior",
    "tsuperior",
    "ff",
    "ffi",
    "ffl",
    "parenleftinferior",
    "parenrightinferior",
    "Circumflexsmall",
    "hyphensuperior",
    "Gravesmall",
    "Asmall",
    "Bsmall",
    "Csmall",
    "Dsmall",
    "Esmall",
    "Fsmall",
    "Gsmall",
    "Hsmall",
    "Ismall",
    "Jsmall",
    "Ksmall",
    "Lsmall",
    "Msmall",
    "Nsmall",
    "Osmall",
    "Psmall",
    "Qsmall",
    "Rsmall",
    "Ssmall",
    "Tsmall",
    "Usmall",
    "Vsmall",
    "Wsmall",
    "Xsmall",
    "Ysmall",
    "Zsmall",
    "colonmonetary",
    "onefitted",
    "rupiah",
    "Tildesmall",
    "exclamdownsmall",
    "centoldstyle",
    "Lslashsmall",
    "Scaronsmall",
    "Zcaronsmall",
    "Dieresissmall",
    "Brevesmall",
    "Caronsmall",
    "Dotaccentsmall",
    "Macronsmall",
    "figuredash",
    "hypheninferior",
    "Ogoneksmall",
    "Ringsmall",
    "Cedillasmall",
    "questiondownsmall",
    "oneeighth",
    "threeeighths",
    "fiveeighths",
    "seveneighths",
    "onethird",
    "twothirds",
    "zerosuperior",
    "foursuperior",
    "fivesuperior",
    "sixsuperior",
    "sevensuperior",
    "eightsuperior",
    "ninesuperior",
    "zeroinferior",
    "oneinferior",
    "twoinferior",
    "threeinferior",
    "fourinferior",
    "fiveinferior",
    "sixinferior",
    "seveninferior",
    "eightinferior",
    "nineinferior",
    "centinferior",
    "dollarinferior",
    "periodinferior",
    "commainferior",
    "Agravesmall",
    "Aacutesmall",
    "Acircumflexsmall",
    "Atildesmall",
    "Adieresissmall",
    "Aringsmall",
    "AEsmall",
    "Ccedillasmall",
    "Egravesmall",
    "Eacutesmall",
    "Ecircumflexsmall",
    "Edieresissmall",
    "Igravesmall",
    "Iacutesmall",
    "Icircumflexsmall",
    "Idieresissmall",
    "Ethsmall",
    "Ntildesmall",
    "Ogravesmall",
    "Oacutesmall",
    "Ocircumflexsmall",
    "Otildesmall",
    "Odieresissmall",
    "OEsmall",
    "Oslashsmall",
    "Ugravesmall",
    "Uacutesmall",
    "Ucircumflexsmall",
    "Udieresissmall",
    "Yacutesmall",
    "Thornsmall",
    "Ydieresissmall",
    "001.000",
    "001.001",
    "001.002",
    "001.003",
    "Black",
    "Bold",
    "Book",
    "Light",
    "Medium",
    "Regular",
    "Roman",
    "Semibold"};

// One run maps Count consecutive codes starting at FirstCode to consecutive SIDs starting at
// FirstSID; for example {32, 95, 1} covers codes 32..126 with SIDs 1..95, so code 65 gets SID 1 +
// 33 = 34, which is A.
struct TCodeRun
{
    // Tables() writes slots FirstCode through FirstCode + Count - 1 of a 256-entry array, so a run
    // must end at code 255 or below.
    std::uint8_t FirstCode;
    std::uint8_t Count;
    std::uint16_t FirstSID; // SIDs of the run are consecutive
};

// StandardEncoding as runs of codes with consecutive SIDs.
constexpr TCodeRun StandardRuns[] = {{32, 95, 1},   {161, 15, 96}, {177, 4, 111}, {182, 8, 115},
                                     {191, 1, 123}, {193, 8, 124}, {202, 2, 132}, {205, 4, 134},
                                     {225, 1, 138}, {227, 1, 139}, {232, 4, 140}, {241, 1, 144},
                                     {245, 1, 145}, {248, 4, 146}};

// The Expert encoding, code and SID per entry.
constexpr std::uint16_t ExpertPairs[][2] = {
    {32, 1},    {33, 229},  {34, 230},  {36, 231},  {37, 232},  {38, 233},  {39, 234},  {40, 235},
    {41, 236},  {42, 237},  {43, 238},  {44, 13},   {45, 14},   {46, 15},   {47, 99},   {48, 239},
    {49, 240},  {50, 241},  {51, 242},  {52, 243},  {53, 244},  {54, 245},  {55, 246},  {56, 247},
    {57, 248},  {58, 27},   {59, 28},   {60, 249},  {61, 250},  {62, 251},  {63, 252},  {65, 253},
    {66, 254},  {67, 255},  {68, 256},  {69, 257},  {73, 258},  {76, 259},  {77, 260},  {78, 261},
    {79, 262},  {82, 263},  {83, 264},  {84, 265},  {86, 266},  {87, 109},  {88, 110},  {89, 267},
    {90, 268},  {91, 269},  {93, 270},  {94, 271},  {95, 272},  {96, 273},  {123, 300}, {124, 301},
    {125, 302}, {126, 303}, {161, 304}, {162, 305}, {163, 306}, {166, 307}, {167, 308}, {168, 309},
    {169, 310}, {170, 311}, {172, 312}, {175, 313}, {178, 314}, {179, 315}, {182, 316}, {183, 317},
    {184, 318}, {188, 158}, {189, 155}, {190, 163}, {191, 319}, {192, 320}, {193, 321}, {194, 322},
    {195, 323}, {196, 324}, {197, 325}, {200, 326}, {201, 150}, {202, 164}, {203, 169}, {204, 327},
    {205, 328}, {206, 329}, {207, 330}, {208, 331}, {209, 332}, {210, 333}, {211, 334}, {212, 335},
    {213, 336}, {214, 337}, {215, 338}, {216, 339}, {217, 340}, {218, 341}, {219, 342}, {220, 343},
    {221, 344}, {222, 345}, {223, 346}};
// Codes 97..122 are Asmall..Zsmall (SIDs 274..299), codes 224..255 Agravesmall..Ydieresissmall
// (SIDs 347..378).

// The Expert Subset charset after .notdef.
constexpr std::uint16_t ExpertSubsetSIDs[] = {
    1,   231, 232, 235, 236, 237, 238, 13,  14,  15,  99,  239, 240, 241, 242, 243, 244, 245,
    246, 247, 248, 27,  28,  249, 250, 251, 253, 254, 255, 256, 257, 258, 259, 260, 261, 262,
    263, 264, 265, 266, 109, 110, 267, 268, 269, 270, 272, 300, 301, 302, 305, 314, 315, 158,
    155, 163, 320, 321, 322, 323, 324, 325, 326, 150, 164, 169, 327, 328, 329, 330, 331, 332,
    333, 334, 335, 336, 337, 338, 339, 340, 341, 342, 343, 344, 345, 346};

// Lookup tables built once from the compact data above: Standard and Expert map a code 0..255 to
// its SID, and the two charset vectors map a glyph index to its SID.
struct TTables
{
    // Value-initialised, so every code that no run covers keeps SID 0, which the lookups treat as
    // unassigned.
    std::array<std::uint16_t, 256> Standard{};
    // Also starts all zero; ExpertPairs and the two consecutive blocks fill it, and the remaining
    // codes stay 0.
    std::array<std::uint16_t, 256> Expert{};
    // Element 0 is SID 0 for .notdef (glyph 0 in a CFF charset), followed by each nonzero Expert
    // entry in ascending code order.
    std::vector<std::uint16_t> ExpertCharset;
    // Unlike ExpertCharset this is not derived from an encoding; it copies the fixed
    // ExpertSubsetSIDs list.
    std::vector<std::uint16_t> ExpertSubsetCharset;
};

// The function-local static is built by the lambda on the first call (C++ makes that
// initialisation thread-safe) and lives until program exit, so the spans handed out from it keep
// pointing at live storage.
const TTables& Tables()
{
    // The lambda fills a local and returns it, so all setup is complete before any caller can see
    // the static.
    static const TTables tables = [] {
        TTables t;
        // Each run expands code by code; for example {161, 15, 96} fills codes 161..175 with SIDs
        // 96..110, starting at exclamdown.
        for (const TCodeRun& run : StandardRuns)
            for (int i = 0; i < run.Count; ++i)
                t.Standard[static_cast<std::size_t>(run.FirstCode + i)] =
                    static_cast<std::uint16_t>(run.FirstSID + i);
        // The pair list skips codes 97..122 and 224..255, which the two loops below fill, so no
        // slot is written twice and the order of these steps does not matter.
        for (const auto& pair : ExpertPairs)
            t.Expert[pair[0]] = pair[1];
        for (int i = 0; i < 26; ++i)
            t.Expert[static_cast<std::size_t>(97 + i)] = static_cast<std::uint16_t>(274 + i);
        // 32 steps end exactly at code 255, the last slot, with SID 347 + 31 = 378.
        for (int i = 0; i < 32; ++i)
            t.Expert[static_cast<std::size_t>(224 + i)] = static_cast<std::uint16_t>(347 + i);
        // The Expert charset lists the encoding's glyphs in code order.
        t.ExpertCharset.push_back(0);
        // Range-for visits codes 0..255 in order and the zero test drops unassigned codes, so the
        // charset runs 0, 1, 229, 230, 231 from codes 32, 33, 34 and 36.
        for (std::uint16_t sid : t.Expert)
            if (sid != 0)
                t.ExpertCharset.push_back(sid);
        // The listed SIDs omit .notdef, so SID 0 goes first to make the vector index match the
        // glyph index.
        t.ExpertSubsetCharset.push_back(0);
        for (std::uint16_t sid : ExpertSubsetSIDs)
            t.ExpertSubsetCharset.push_back(sid);
        return t;
    }();
    return tables;
}

} // namespace

// SIDs index StandardStrings directly; any SID at or past its end returns an empty view, since in
// CFF such SIDs name strings from a font's own String INDEX, which this table does not hold.
std::string_view StandardString(std::size_t sid) noexcept
{
    return sid < StandardStrings.size() ? StandardStrings[sid] : std::string_view();
}

// Codes outside 0..255 return 0, the same value as an unassigned code, so the result cannot tell
// the two apart; code 65 returns 34.
std::uint16_t StandardEncodingSID(int code) noexcept
{
    return code >= 0 && code < 256 ? Tables().Standard[static_cast<std::size_t>(code)] : 0;
}

// Same bounds rule as StandardEncodingSID; code 97 returns 274 from the second fill loop in
// Tables().
std::uint16_t ExpertEncodingSID(int code) noexcept
{
    return code >= 0 && code < 256 ? Tables().Expert[static_cast<std::size_t>(code)] : 0;
}

// SID 0 maps to an empty view rather than to ".notdef", so an unassigned or out-of-range code
// yields no name, while code 65 yields A.
std::string_view StandardEncodingName(int code) noexcept
{
    const std::uint16_t sid = StandardEncodingSID(code);
    return sid == 0 ? std::string_view() : StandardString(sid);
}

// The span views the static vector, so it stays valid for the rest of the program; its element 0
// is SID 0.
std::span<const std::uint16_t> ExpertCharset() noexcept
{
    return Tables().ExpertCharset;
}

// Same lifetime as ExpertCharset; index gid gives the SID of glyph gid in an Expert Subset font.
std::span<const std::uint16_t> ExpertSubsetCharset() noexcept
{
    return Tables().ExpertSubsetCharset;
}

} // namespace vintrel::type1
