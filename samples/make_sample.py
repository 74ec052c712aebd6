#!/usr/bin/python3
"""Writes samples/sample.pdf: a small two-page file made by this project for the demo.

Page 1 shows what a converter meets in real documents: text in an embedded TrueType font (a
subset of DejaVu Sans), a photograph-like picture, an axial shading, a translucent group over
other content, dashes, clipping and a form XObject. Page 2 holds Japanese text through a
predefined CMap (UniJIS-UCS2-H, drawn with an installed font), vertical writing and a radial
shading.

Needs, to run it again: python3-fonttools and fonts-dejavu-core (Debian). DejaVu's licence allows
embedding: see DEJAVU-LICENSE beside this script. The output is the same bytes on every run.
"""
import io
import math
import zlib
from pathlib import Path

from fontTools import subset
from fontTools.ttLib import TTFont

HERE = Path(__file__).parent
FONT = Path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")

TITLE = "Pagelight sample"
LINES = [
    "Text in an embedded font, a picture, a shading,",
    "a translucent group and line art, on one page.",
    "Converted with: pagelight-cli convert sample.pdf -f png",
]
JAPANESE = "日本語のテキスト"
VERTICAL = "縦書きの文字"


def stream(body, extra=b""):
    data = zlib.compress(body, 9)
    return b"<< /Length %d /Filter /FlateDecode %s>>\nstream\n" % (len(data), extra) + data + b"\nendstream"


def pdf_text(text):
    return b"(" + text.encode("cp1252").replace(b"\\", b"\\\\").replace(b"(", b"\\(").replace(b")", b"\\)") + b")"


def embedded_font():
    """The DejaVu Sans subset for the Latin text, its widths (WinAnsi codes 32..126)."""
    used = set(TITLE + "".join(LINES) + "Japanese text through a predefined CMap, and vertical writing")
    options = subset.Options()
    options.name_IDs = ["*"]
    options.notdef_outline = True
    options.recalc_timestamp = False
    font = TTFont(str(FONT), recalcTimestamp=False)
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=[ord(c) for c in used])
    subsetter.subset(font)
    font["head"].modified = font["head"].created  # no time stamp: the same bytes every run
    data = io.BytesIO()
    font.save(data)
    scale = 1000.0 / font["head"].unitsPerEm
    cmap = font.getBestCmap()
    widths = []
    for code in range(32, 127):
        glyph = cmap.get(code)
        widths.append(round(font["hmtx"][glyph][0] * scale) if glyph else 0)
    return data.getvalue(), widths, scale, font


def picture(width, height):
    """A landscape-like picture: sky, sun, hills, a lake; RGB, 8 bits."""
    rows = bytearray()
    for y in range(height):
        for x in range(width):
            v = y / height
            hill = 0.55 + 0.08 * math.sin(x / width * 7.0) + 0.04 * math.sin(x / width * 19.0)
            sun = (x - width * 0.72) ** 2 + (y - height * 0.25) ** 2 < (width * 0.09) ** 2
            if sun:
                r, g, b = 255, 214, 90
            elif v < hill:
                r, g, b = int(90 + 120 * v), int(150 + 80 * v), 235
            elif v < 0.8:
                shade = (v - hill) / max(0.8 - hill, 0.01)
                r, g, b = int(60 - 30 * shade), int(140 - 50 * shade), int(50 - 20 * shade)
            else:
                ripple = 0.5 + 0.5 * math.sin(x / 3.0 + y / 2.0)
                r, g, b = int(40 + 30 * ripple), int(90 + 40 * ripple), int(160 + 50 * ripple)
            rows += bytes((r, g, b))
    return bytes(rows)


def main():
    font_data, widths, _, _ = embedded_font()
    image_w, image_h = 160, 110

    # Page 1 (A4).
    text = b"BT /T1 28 Tf 0.1 0.2 0.45 rg 60 770 Td " + pdf_text(TITLE) + b" Tj ET\n"
    y = 740
    for line in LINES:
        text += b"BT /T1 12 Tf 0.15 g 60 %d Td " % y + pdf_text(line) + b" Tj ET\n"
        y -= 17
    page1 = text + b"""
q 0.6 g 0.5 w 60 680 m 535 680 l S Q
q 60 470 m 290 470 l 290 660 l 60 660 l h W n /Sh1 sh Q
q 0.2 g 1 w 60 470 230 190 re S Q
q 305 470 230 190 re W n 305 0 0 190 305 470 cm /Im1 Do Q
q 0.2 g 1 w 305 470 230 190 re S Q
q 0.95 0.95 0.9 rg 60 230 475 220 re f Q
q 0.8 0.1 0.1 RG 6 w 1 J 1 j 90 260 m 170 420 l 250 260 l h S Q
q [12 6] 0 d 2 w 0 0 0 RG 60 215 m 535 215 l S Q
q /GS1 gs /Grp Do Q
q 1 0 0 1 460 120 cm /F1 Do Q
q 2 0 0 2 60 80 cm /F1 Do Q
"""
    # The translucent group: three overlapping discs drawn as one, then at 60 % over page 1.
    def disc(cx, cy, r):
        k = 0.5523 * r
        return (b"%g %g m %g %g %g %g %g %g c %g %g %g %g %g %g c %g %g %g %g %g %g c "
                b"%g %g %g %g %g %g c h f\n" % (
                    cx + r, cy, cx + r, cy + k, cx + k, cy + r, cx, cy + r,
                    cx - k, cy + r, cx - r, cy + k, cx - r, cy,
                    cx - r, cy - k, cx - k, cy - r, cx, cy - r,
                    cx + k, cy - r, cx + r, cy - k, cx + r, cy))
    group = (b"1 0 0 rg " + disc(250, 360, 60) + b"0 0.7 0 rg " + disc(310, 360, 60) +
             b"0 0 1 rg " + disc(280, 310, 60))
    form = b"0 0.4 0.8 rg 0 0 m 40 0 l 20 35 l h f 1 0 0 RG 1 w 0 0 40 35 re S"

    # Page 2 (A4, turned a quarter): Japanese through a predefined CMap, horizontal and vertical.
    japanese = JAPANESE.encode("utf-16-be").hex().upper().encode()
    vertical = VERTICAL.encode("utf-16-be").hex().upper().encode()
    page2 = b"""
q 40 40 515 762 re W n /Sh2 sh Q
BT /J1 36 Tf 0 g 70 700 Td <%s> Tj ET
BT /T1 14 Tf 0.2 g 70 660 Td (Japanese text through a predefined CMap, and vertical writing) Tj ET
BT /V1 30 Tf 0.5 0 0 rg 480 600 Td <%s> Tj ET
q 4 0 0 4 200 300 cm /F1 Do Q
""" % (japanese, vertical)

    widths_text = b" ".join(b"%d" % w for w in widths)
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 595 842] >>",
        b"<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources 7 0 R >>",
        b"<< /Type /Page /Parent 2 0 R /Contents 6 0 R /Resources 7 0 R >>",
        stream(page1),
        stream(page2),
        b"<< /XObject << /F1 8 0 R /Im1 10 0 R /Grp 11 0 R >> "
        b"/ExtGState << /GS1 << /ca 0.6 /CA 0.6 >> >> "
        b"/Font << /T1 12 0 R /J1 15 0 R /V1 18 0 R >> "
        b"/Shading << /Sh1 19 0 R /Sh2 20 0 R >> >>",
        stream(form, b"/Type /XObject /Subtype /Form /BBox [0 0 40 35] "),
        b"<< /Title (Pagelight sample) /Producer (Pagelight make_sample.py) >>",
        stream(picture(image_w, image_h),
               b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
               b"/BitsPerComponent 8 " % (image_w, image_h)),
        stream(group, b"/Type /XObject /Subtype /Form /BBox [180 240 380 430] "
               b"/Group << /S /Transparency /CS /DeviceRGB >> "),
        b"<< /Type /Font /Subtype /TrueType /BaseFont /AAAAAA+DejaVuSans /FirstChar 32 "
        b"/LastChar 126 /Widths [" + widths_text + b"] /Encoding /WinAnsiEncoding "
        b"/FontDescriptor 13 0 R >>",
        b"<< /Type /FontDescriptor /FontName /AAAAAA+DejaVuSans /Flags 32 "
        b"/FontBBox [-1021 -463 1793 1232] /ItalicAngle 0 /Ascent 928 /Descent -236 "
        b"/CapHeight 729 /StemV 80 /FontFile2 14 0 R >>",
        stream(font_data, b"/Length1 %d " % len(font_data)),
        b"<< /Type /Font /Subtype /Type0 /BaseFont /HeiseiMin-W3 /Encoding /UniJIS-UCS2-H "
        b"/DescendantFonts [16 0 R] >>",
        b"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /HeiseiMin-W3 "
        b"/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> "
        b"/FontDescriptor 17 0 R /DW 1000 >>",
        b"<< /Type /FontDescriptor /FontName /HeiseiMin-W3 /Flags 6 "
        b"/FontBBox [-123 -257 1001 910] /ItalicAngle 0 /Ascent 723 /Descent -241 "
        b"/CapHeight 709 /StemV 69 >>",
        b"<< /Type /Font /Subtype /Type0 /BaseFont /HeiseiMin-W3 /Encoding /UniJIS-UCS2-V "
        b"/DescendantFonts [16 0 R] >>",
        b"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [60 470 290 660] /Extend [true true] "
        b"/Function << /FunctionType 2 /Domain [0 1] /C0 [0.05 0.3 0.7] /C1 [1 0.75 0.2] /N 1 >> >>",
        b"<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [297 421 0 297 421 420] "
        b"/Extend [true true] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] "
        b"/C1 [0.75 0.85 0.95] /N 1 >> >>",
    ]

    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R /Info 9 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1, xref)
    (HERE / "sample.pdf").write_bytes(bytes(out))


if __name__ == "__main__":
    main()
