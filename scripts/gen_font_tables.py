#!/usr/bin/env python3
"""Generates the compiled font tables of engine/fonts from Debian data packages.

Inputs (Debian packages):
  aglfn            /usr/share/aglfn/glyphlist.txt, aglfn.txt, zapfdingbats.txt
  fonts-urw-base35 /usr/share/fonts/type1/urw-base35/*.afm (widths, StandardEncoding codes,
                   the Symbol and ZapfDingbats built-in encodings)
The Latin character set table is assembled from StandardEncoding (the AFM codes), Windows code
page 1252, Mac OS Roman restricted to the Latin names, and PDFDocEncoding (ISO 32000-1 Annex D);
the script checks it has the 229 names of that annex.

Outputs (committed): engine/fonts/src/tables/GlyphListData.cpp, EncodingsData.cpp,
StandardFontsData.cpp. Run from the repository root: python3 scripts/gen_font_tables.py
"""

import os
import sys

AGL_DIR = "/usr/share/aglfn"
AFM_DIR = "/usr/share/fonts/type1/urw-base35"
OUT_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "engine", "fonts", "src", "tables")

# Index order of the 14 standard fonts and the installed metrics file of each.
STANDARD_AFM = [
    "NimbusMonoPS-Regular", "NimbusMonoPS-Bold", "NimbusMonoPS-BoldItalic", "NimbusMonoPS-Italic",
    "NimbusSans-Regular", "NimbusSans-Bold", "NimbusSans-BoldItalic", "NimbusSans-Italic",
    "NimbusRoman-Regular", "NimbusRoman-Bold", "NimbusRoman-Italic", "NimbusRoman-BoldItalic",
    "StandardSymbolsPS", "D050000L",
]
# The installed Helvetica metrics differ from the published ones only here.
WIDTH_OVERRIDES = {(i, "fraction"): 167 for i in (4, 5, 6, 7)}

# PDFDocEncoding codes 0x18..0x1F and 0x80..0xA0 (ISO 32000-1 Annex D.3); 0xA1..0xFF follow
# ISO 8859-1 except 0xAD, which is undefined.
PDFDOC_LOW = ["breve", "caron", "circumflex", "dotaccent", "hungarumlaut", "ogonek", "ring",
              "tilde"]
PDFDOC_HIGH = ["bullet", "dagger", "daggerdbl", "ellipsis", "emdash", "endash", "florin",
               "fraction", "guilsinglleft", "guilsinglright", "minus", "perthousand",
               "quotedblbase", "quotedblleft", "quotedblright", "quoteleft", "quoteright",
               "quotesinglbase", "trademark", "fi", "fl", "Lslash", "OE", "Scaron", "Ydieresis",
               "Zcaron", "dotlessi", "lslash", "oe", "scaron", "zcaron", None, "Euro"]

# Mac OS Roman codes whose characters are not Latin text; MacRomanEncoding leaves them out
# (and 0xDB, the Euro sign in later Mac OS versions, is "currency" there).
MAC_NOT_LATIN = {0xAD, 0xB0, 0xB2, 0xB3, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBD, 0xC3, 0xC5, 0xC6,
                 0xD7, 0xF0}


def read_agl(path):
    entries = []
    for line in open(path, encoding="ascii"):
        if line.startswith("#") or not line.strip():
            continue
        name, codes = line.strip().split(";")[:2]
        entries.append((name, int(codes.split()[0], 16)))
    return entries


def read_aglfn(path):
    entries = []
    for line in open(path, encoding="ascii"):
        if line.startswith("#") or not line.strip():
            continue
        code, name = line.strip().split(";")[:2]
        entries.append((int(code, 16), name))
    return entries


def read_afm(name):
    metrics = []
    for line in open(os.path.join(AFM_DIR, name + ".afm"), encoding="latin-1"):
        if not line.startswith("C "):
            continue
        fields = {}
        for part in line.split(";"):
            words = part.split()
            if len(words) >= 2:
                fields[words[0]] = words[1]
        if fields.get("N") == ".notdef":
            continue
        metrics.append((int(fields["C"]), fields["N"], int(round(float(fields["WX"])))))
    return metrics


def cp1252_char(unicode):
    try:
        data = chr(unicode).encode("cp1252")
    except UnicodeEncodeError:
        return None
    return data[0] if len(data) == 1 else None


def build_latin(agl, aglfn_by_code):
    std = {}
    for code, name, _ in read_afm("NimbusSans-Regular"):
        if 0 <= code < 256:
            std[name] = code
    win = {}
    for code in range(256):
        if code < 32 or code in (0x7F, 0xA0, 0xAD):
            continue
        try:
            ch = bytes([code]).decode("cp1252")
        except UnicodeDecodeError:
            continue
        name = name_of(ord(ch), aglfn_by_code)
        win.setdefault(name, code)
    mac = {}
    for code in range(32, 256):
        if code in MAC_NOT_LATIN or code in (0x7F, 0xCA):
            continue
        if code == 0xDB:
            mac["currency"] = code
            continue
        name = name_of(ord(bytes([code]).decode("mac_roman")), aglfn_by_code)
        mac.setdefault(name, code)
    pdf = {}
    for i, name in enumerate(PDFDOC_LOW):
        pdf[name] = 0x18 + i
    for code in range(32, 127):
        pdf[name_of(code, aglfn_by_code)] = code
    for i, name in enumerate(PDFDOC_HIGH):
        if name:
            pdf[name] = 0x80 + i
    for code in range(0xA1, 0x100):
        if code != 0xAD:
            pdf[name_of(code, aglfn_by_code)] = code
    names = sorted(set(std) | set(win) | set(mac) | set(pdf))
    if len(names) != 229:
        sys.exit("Latin character set has %d names, expected 229: %s" % (len(names), names))
    rows = []
    for name in names:
        unicode = agl[name]
        if name in ("fi", "fl", "ff", "ffi", "ffl"):
            plain = name
            utext = name
        elif name == "minus":
            plain = "-"
            utext = "-"
        else:
            c = cp1252_char(unicode)
            plain = bytes([c]) if c is not None else b""
            plain = plain.decode("latin-1")
            utext = chr(unicode)
        rows.append((name, std.get(name, -1), mac.get(name, -1), win.get(name, -1),
                     pdf.get(name, -1), plain, utext))
    return rows


# Latin characters the AGL for new fonts leaves out (it names them by uniXXXX).
FALLBACK_NAMES = {0xB2: "twosuperior", 0xB3: "threesuperior", 0xB9: "onesuperior",
                  0xFB01: "fi", 0xFB02: "fl"}


def name_of(unicode, aglfn_by_code):
    special = {0x27: "quotesingle", 0x60: "grave", 0x2D: "hyphen", 0xAF: "macron",
               0xB5: "mu", 0xB7: "periodcentered", 0x20: "space"}
    if unicode in special:
        return special[unicode]
    if unicode in aglfn_by_code:
        return aglfn_by_code[unicode]
    return FALLBACK_NAMES[unicode]


def c_string(text):
    out = []
    for ch in text:
        o = ord(ch)
        if ch in "\\\"":
            out.append("\\" + ch)
        elif 32 <= o < 127:
            out.append(ch)
        else:
            out.append("\\x%02X\"\"" % o)
    return "\"" + "".join(out) + "\""


def u16_string(text):
    units = []
    for ch in text:
        o = ord(ch)
        if o >= 0x10000:
            o -= 0x10000
            units += [0xD800 + (o >> 10), 0xDC00 + (o & 0x3FF)]
        else:
            units.append(o)
    return "u\"" + "".join("\\x%04X" % u for u in units) + "\""


HEADER = "// Generated by scripts/gen_font_tables.py from {}; do not edit.\n// {}\n"


def write(name, text):
    with open(os.path.join(OUT_DIR, name), "w", encoding="ascii") as f:
        f.write(text)


def main():
    agl_list = read_agl(os.path.join(AGL_DIR, "glyphlist.txt"))
    agl = dict(agl_list)
    aglfn = read_aglfn(os.path.join(AGL_DIR, "aglfn.txt"))
    aglfn_by_code = {}
    for code, name in aglfn:
        aglfn_by_code.setdefault(code, name)
    dingbats = read_agl(os.path.join(AGL_DIR, "zapfdingbats.txt"))

    # Glyph list: names sorted bytewise; Unicode to name from the AGL for new fonts.
    lines = [HEADER.format("the aglfn package", "Licence: see GlyphList.NOTICE.txt."),
             "#include \"tables/GlyphListData.h\"\n\nnamespace vintrel {\n"]
    entries = sorted(set(agl_list))
    lines.append("const TGlyphNameEntry GlyphNameTable[GlyphNameTableSize] = {")
    for name, code in entries:
        lines.append("    {%s, 0x%04X}," % (c_string(name), code))
    lines.append("};\n")
    reverse = sorted(aglfn_by_code.items())
    lines.append("const TUnicodeNameEntry UnicodeNameTable[UnicodeNameTableSize] = {")
    for code, name in reverse:
        lines.append("    {0x%04X, %s}," % (code, c_string(name)))
    lines.append("};\n")
    dingbats = sorted(dingbats)
    lines.append("const TGlyphNameEntry DingbatNameTable[DingbatNameTableSize] = {")
    for name, code in dingbats:
        lines.append("    {%s, 0x%04X}," % (c_string(name), code))
    lines.append("};\n\n} // namespace vintrel\n")
    write("GlyphListData.cpp", "\n".join(lines))
    write("GlyphListData.h",
          HEADER.format("the aglfn package", "Licence: see GlyphList.NOTICE.txt.") +
          "#pragma once\n\n#include <cstdint>\n#include <string_view>\n\nnamespace vintrel {\n\n"
          "struct TGlyphNameEntry\n{\n    std::string_view Name;\n    std::int32_t Unicode;\n};\n\n"
          "struct TUnicodeNameEntry\n{\n    std::int32_t Unicode;\n    std::string_view Name;\n};\n\n"
          "inline constexpr int GlyphNameTableSize = %d;\n"
          "inline constexpr int UnicodeNameTableSize = %d;\n"
          "inline constexpr int DingbatNameTableSize = %d;\n"
          "// Sorted by name.\nextern const TGlyphNameEntry GlyphNameTable[GlyphNameTableSize];\n"
          "// Sorted by Unicode value.\n"
          "extern const TUnicodeNameEntry UnicodeNameTable[UnicodeNameTableSize];\n"
          "// Sorted by name.\nextern const TGlyphNameEntry DingbatNameTable[DingbatNameTableSize];\n"
          "\n} // namespace vintrel\n" % (len(entries), len(reverse), len(dingbats)))

    # Encodings: the Latin character set plus the Symbol and ZapfDingbats built-in encodings.
    latin = build_latin(agl, aglfn_by_code)
    lines = [HEADER.format("the aglfn and fonts-urw-base35 packages and code page tables",
                           "Licence: see StandardFonts.NOTICE.txt."),
             "#include \"tables/EncodingsData.h\"\n\nnamespace vintrel {\n",
             "const TLatinName LatinNames[LatinNameCount] = {"]
    for name, std, mac, win, pdf, plain, utext in latin:
        lines.append("    {%s, %d, %d, %d, %d, %s, %s}," % (
            c_string(name), std, mac, win, pdf, c_string(plain), u16_string(utext)))
    lines.append("};\n")
    for label, afm in (("SymbolEncodingTable", "StandardSymbolsPS"),
                       ("DingbatsEncodingTable", "D050000L")):
        codes = {}
        for code, name, _ in read_afm(afm):
            if 0 <= code < 256 and name != "apple":
                codes[code] = name
        lines.append("const std::string_view %s[256] = {" % label)
        for code in range(256):
            lines.append("    %s," % c_string(codes.get(code, ".notdef")))
        lines.append("};\n")
    lines.append("} // namespace vintrel\n")
    write("EncodingsData.cpp", "\n".join(lines))

    # Standard font widths: one sorted name pool, one width row per font (-1: no glyph).
    fonts = [read_afm(afm) for afm in STANDARD_AFM]
    pool = sorted({name for metrics in fonts for _, name, _ in metrics})
    index = {name: i for i, name in enumerate(pool)}
    lines = [HEADER.format("the fonts-urw-base35 package", "Licence: see StandardFonts.NOTICE.txt."),
             "#include \"tables/StandardFontsData.h\"\n\nnamespace vintrel {\n",
             "const std::string_view StandardGlyphNames[StandardGlyphNameCount] = {"]
    for name in pool:
        lines.append("    %s," % c_string(name))
    lines.append("};\n")
    lines.append("const std::int16_t StandardWidthTable[14][StandardGlyphNameCount] = {")
    for f, metrics in enumerate(fonts):
        row = [-1] * len(pool)
        for _, name, width in metrics:
            row[index[name]] = WIDTH_OVERRIDES.get((f, name), width)
        lines.append("    {  // " + STANDARD_AFM[f])
        for i in range(0, len(row), 16):
            lines.append("        " + " ".join("%d," % w for w in row[i:i + 16]))
        lines.append("    },")
    lines.append("};\n\n} // namespace vintrel\n")
    write("StandardFontsData.cpp", "\n".join(lines))
    write("StandardFontsData.h",
          HEADER.format("the fonts-urw-base35 package", "Licence: see StandardFonts.NOTICE.txt.") +
          "#pragma once\n\n#include <cstdint>\n#include <string_view>\n\nnamespace vintrel {\n\n"
          "inline constexpr int StandardGlyphNameCount = %d;\n"
          "// Sorted bytewise.\n"
          "extern const std::string_view StandardGlyphNames[StandardGlyphNameCount];\n"
          "// Advance in 1/1000 em per font and name; -1 when the font has no such glyph.\n"
          "extern const std::int16_t StandardWidthTable[14][StandardGlyphNameCount];\n"
          "\n} // namespace vintrel\n" % len(pool))


if __name__ == "__main__":
    main()
