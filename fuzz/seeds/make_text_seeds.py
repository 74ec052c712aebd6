#!/usr/bin/env python3
"""Writes the page_render seeds for long strings and damaged embedded font programs.

    fuzz/seeds/make_text_seeds.py   (from the repository root)

long-string-clip.pdf      one Tj of 15,000 characters in render mode 4 (fill and clip): the
                          text path is painted in batches while the clip keeps every glyph
damaged-font-programs.pdf simple and CID fonts whose FontFile, FontFile2 and FontFile3 cannot be
                          read, drawn with their substitutes
"""
import os
import zlib


def pdf(objects):
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1, xref)
    return bytes(out)


def stream(dictionary, data):
    return b"<< %s /Length %d >>\nstream\n" % (dictionary, len(data)) + data + b"\nendstream"


CATALOG = b"<< /Type /Catalog /Pages 2 0 R >>"
PAGES = b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"


def page(resources):
    return (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R "
            b"/Resources " + resources + b" >>")


def long_string():
    text = b"The quick brown fox jumps over the lazy dog. " * 340
    content = b"BT /F 9 Tf 4 Tr 5 50 Td (" + text[:15000] + b") Tj ET 0 0 200 100 re f"
    return pdf([CATALOG, PAGES, page(b"<< /Font << /F 5 0 R >> >>"),
                stream(b"/Filter /FlateDecode", zlib.compress(content, 9)),
                b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"])


def damaged_fonts():
    widths = b"/FirstChar 65 /LastChar 66 /Widths [612 500]"
    cid = (b"/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
           b"/W [65 [612 500]]")

    def descriptor(key, program):
        return b"<< /Type /FontDescriptor /FontName /ABCDEF+Arial /Flags 32 /%s %d 0 R >>" % (
            key, program)

    return pdf([
        CATALOG, PAGES,
        page(b"<< /Font << /A 5 0 R /B 6 0 R /C 7 0 R /D 8 0 R /E 9 0 R >> >>"),
        stream(b"", b"BT /A 9 Tf 5 80 Td (AB) Tj /B 9 Tf (AB) Tj /C 9 Tf (AB) Tj "
                    b"/D 9 Tf <00410042> Tj /E 9 Tf <00410042> Tj ET"),
        b"<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Arial " + widths +
        b" /FontDescriptor 10 0 R >>",
        b"<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Arial " + widths +
        b" /FontDescriptor 11 0 R >>",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Arial " + widths +
        b" /FontDescriptor 12 0 R >>",
        b"<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Frutiger /Encoding /Identity-H "
        b"/DescendantFonts [13 0 R] >>",
        b"<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Frutiger /Encoding /Identity-H "
        b"/DescendantFonts [14 0 R] >>",
        descriptor(b"FontFile", 15),
        descriptor(b"FontFile2", 16),
        descriptor(b"FontFile3", 17),
        b"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+Arial " + cid +
        b" /FontDescriptor 11 0 R >>",
        b"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /ABCDEF+Arial " + cid +
        b" /FontDescriptor 12 0 R >>",
        stream(b"/Length1 40 /Length2 20 /Length3 0",
               b"%!PS-AdobeFont-1.0: Arial\ncurrentfile eexec\n\x9d\x17\xe2\x05\x8c\x33\x71"),
        stream(b"", b"\x00\x01\x00\x00\x00\x09\x00\x80\x00\x03\x00\x10glyf\x00\x00"),
        stream(b"/Subtype /Type1C", b"\x01\x00\x04\x04\x00\x01\x01\x01\xff"),
    ])


SEEDS = {
    "page_render/long-string-clip.pdf": long_string(),
    "page_render/damaged-font-programs.pdf": damaged_fonts(),
}


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus")
    for name, data in SEEDS.items():
        with open(os.path.join(root, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
