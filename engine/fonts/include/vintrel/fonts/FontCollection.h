// The fonts of one page render: each font dictionary loaded once into a record of widths,
// glyph keys, text and a glyph drawer; installed faces stand in for fonts that are not embedded.
#pragma once

#include <vintrel/fonts/CIDWidths.h>
#include <vintrel/fonts/CMap.h>
#include <vintrel/fonts/FontRasterizer.h>
#include <vintrel/render/PDFMatrix.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vintrel {

class TPDFObject;
class TPDFDictionary;
class TPDFIndRef;
class TPDFStream;

// A Type 3 font's glyph procedures, decoded on first use. The text shower runs them through the
// interpreter; DrawGlyph here understands only the path operators, for callers without one.
class TPDFType3Rasterizer : public TPDFFontRasterizer
{
public:
    explicit TPDFType3Rasterizer(TPDFDictionary* font);

    TPDFDictionary* Font() const noexcept { return FFont; }
    const TPDFMatrix& FontMatrix() const noexcept { return FFontMatrix; }
    // The procedure text of a glyph name; null when the font has no such procedure.
    const std::string* Procedure(std::string_view glyphName);

    bool DrawGlyph(TPDFGenericCanvas& canvas, const TPDFMatrix& matrix, std::string_view key,
                   double rise, double penOffset) override;

private:
    struct TProc
    {
        TPDFObject* Source = nullptr;
        bool Decoded = false;
        std::string Text;
    };
    TPDFDictionary* FFont;
    TPDFMatrix FFontMatrix = SetMatrix(0.001, 0, 0, 0.001, 0, 0);
    std::unordered_map<std::string, TProc> FProcs;
};

class TPDFTrueTypeRasterizer2;

// An installed face drawn by character code through its own Unicode cmap.
class TPDFSimpleTrueTypeRasterizer : public TPDFFontRasterizer
{
public:
    explicit TPDFSimpleTrueTypeRasterizer(std::unique_ptr<TPDFTrueTypeRasterizer2> face);
    ~TPDFSimpleTrueTypeRasterizer() override;
    // The number of a "CID:n" or "GID:n" key is a character code of the face (0 otherwise).
    bool DrawGlyph(TPDFGenericCanvas& canvas, const TPDFMatrix& matrix, std::string_view key,
                   double rise, double penOffset) override;

private:
    std::unique_ptr<TPDFTrueTypeRasterizer2> FFace;
    int FSubtable = -1;
};

// The installed face chosen for a font name and descriptor flags.
struct TSystemFontChoice
{
    std::string Face;
    bool Bold = false;
    bool Italic = false;
};

TSystemFontChoice ChooseSystemFont(std::string_view fontName, int flags);
// The installed face of standard font 0..13 (the URW faces made for them).
TSystemFontChoice StandardFontFace(int index);
// Installed family names, sorted, without repeats; built once per process.
const std::vector<std::string>& InstalledFaceNames();

// An installed face's program bytes, read once per process and shared read-only.
struct TSystemFontData
{
    std::shared_ptr<const std::vector<std::uint8_t>> Bytes;
    // A face inside a collection: where its table directory starts.
    std::size_t Offset = 0;
    bool IsCFF = false;
    std::string File;
};

// The face of a choice, matched through the alias table and fontconfig; empty bytes when no
// installed family is the one asked for.
TSystemFontData LoadSystemFontData(const TSystemFontChoice& choice);
// The first installed face among the CJK families for a CIDSystemInfo ordering ("Japan1" ...).
TSystemFontData LoadCJKFontData(std::string_view ordering, bool serif);
// A drawer for installed bytes: TrueType, or the CFF reader for OpenType/CFF faces.
std::unique_ptr<TPDFFontRasterizer> MakeSystemRasterizer(const TSystemFontData& data);

// UTF-16 text in Windows-1252, the single-byte code page of plain text ("?" for a character it
// lacks; surrogate pairs give one "?" per unit).
std::string Windows1252Text(std::u16string_view text);

struct TPDFFontCollectionData
{
    std::int32_t ObjectNumber = 0;
    // Advance of each code of a simple font in 1/1000 em (Type 3: glyph space units).
    std::array<double, 256> Widths{};
    std::string FontName = "Arial";
    std::shared_ptr<TPDFFontRasterizer> Rasterizer;
    std::array<std::string, 256> GlyphKeys;
    bool IsComposite = false;
    bool HasCIDWidths = false;
    TPDFCIDWidths CIDWidths;
    double Ascent = 0;
    double Descent = 0;
    // Windows-1252 text of each code: from the glyph names, or the ToUnicode map where it has
    // an entry (characters outside the code page become "?").
    std::array<std::string, 256> PlainText;
    std::array<std::u16string, 256> UnicodeText;
    // The text of each code for text output: PlainText as the names give it (before symbolic
    // fonts' names are rebuilt), or PlainText itself when the font has a ToUnicode map.
    std::array<std::string, 256> DisplayText;
    TPDFCMap ToUnicode;
    int FirstChar = 0;
    int LastChar = 0;
    std::string CIDToGIDMap;
    bool OneByteCodes = false;
    std::string CMapName;
    std::string CIDSystemInfo;
    // Composite fonts: the Encoding CMap; null when it is neither embedded nor found installed
    // (such a font shows nothing).
    std::shared_ptr<const TPDFCodeMap> CodeMap;
    // 0 horizontal, 1 vertical (ISO 32000-1 9.7.4.3).
    int WMode = 0;
    // The composite font's program is CID-keyed: glyphs are looked up as "CID:n".
    bool CIDKeyedProgram = false;
    // Not embedded: the drawer is an installed face looked up by the code's Unicode value
    // ("CID:n" with n the code point for a TrueType face, "uniXXXX" names otherwise).
    bool UnicodeKeyed = false;
    bool UnicodeByCodePoint = false;
    // Type 3 fonts: the drawer, which holds the FontMatrix and the glyph procedures.
    TPDFType3Rasterizer* Type3 = nullptr;
};

// The collection of one render. References are loaded once and found again by object number;
// direct dictionaries are reused by identity.
class TPDFFontCollection
{
public:
    TPDFFontCollection();
    ~TPDFFontCollection();
    TPDFFontCollection(const TPDFFontCollection&) = delete;
    TPDFFontCollection& operator=(const TPDFFontCollection&) = delete;

    // When false no glyph drawers are made (widths and text only).
    bool Rasterize = true;

    TPDFFontCollectionData* CurrentFont = nullptr;

    void SelectFont(const TPDFIndRef& reference);
    void SelectFontByNumber(std::int32_t objectNumber);
    void LoadDirectFont(TPDFDictionary* font);
    // Loads a font object (a dictionary or a reference) and returns its record.
    TPDFFontCollectionData* LoadFont(TPDFObject* font, std::int32_t objectNumber);

    // Codes of a string shown with the current composite font, by its Encoding CMap;
    // `lengths` gets each code's byte count. Both are cleared first; their storage is kept.
    void CodesFromString(std::string_view bytes, std::vector<std::uint32_t>& codes,
                         std::vector<std::uint8_t>& lengths) const;
    // The CID of a code of the current composite font.
    std::uint32_t CIDOfCode(std::uint32_t code, int length) const noexcept;
    // UTF-16 text of a code of the current font (empty when nothing maps it).
    std::u16string UnicodeForCode(std::uint32_t code, int length) const;

    std::size_t Count() const noexcept { return FRecords.size(); }

    // One line for each font whose embedded program could not be read, which is then drawn
    // with the installed face it would get without one (its widths still from the font
    // dictionary). Returns the lines gathered since the last call and forgets them.
    std::vector<std::string> TakeNotes();

private:
    enum class TProgramKind : std::uint8_t { Type1, TrueType, CFF };
    struct TProgramKey
    {
        const TPDFStream* Stream;
        TProgramKind Kind;
        bool Symbolic;
    };
    void LoadInto(TPDFFontCollectionData& record, TPDFDictionary* font);
    void LoadComposite(TPDFFontCollectionData& record, TPDFDictionary* type0);
    // Embedded programs and installed faces are parsed once per collection and shared by
    // every record that uses them. Null for a program that yields no glyph at all.
    std::shared_ptr<TPDFFontRasterizer> EmbeddedProgram(TPDFStream* stream, TProgramKind kind,
                                                        bool symbolic);
    std::shared_ptr<TPDFFontRasterizer> SystemDrawer(const TSystemFontData& data, bool symbolic);
    void NoteDamagedProgram(const TPDFFontCollectionData& record, std::string_view key);

    std::vector<std::pair<TProgramKey, std::shared_ptr<TPDFFontRasterizer>>> FPrograms;
    std::vector<std::pair<std::pair<std::string, bool>, std::shared_ptr<TPDFFontRasterizer>>>
        FSystemDrawers;
    std::vector<std::unique_ptr<TPDFFontCollectionData>> FRecords;
    std::unordered_map<std::int32_t, TPDFFontCollectionData*> FByNumber;
    std::unordered_map<const TPDFDictionary*, TPDFFontCollectionData*> FByDictionary;
    std::vector<std::string> FNotes;
    std::size_t FNotesLeftOut = 0;
};

} // namespace vintrel
