#!/usr/bin/env python3
"""Writes the small files that the render fixes of issue 7 added to the fuzz corpora.

    fuzz/seeds/make_render_seeds.py   (from the repository root)
"""
import os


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


def page(resources, extra=b""):
    return (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources " + resources +
            b" /Contents 4 0 R " + extra + b">>")


FORM = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 100 100]", b"0 0 m 50 50 l S")

SEEDS = {
    "page_render/name-escape.pdf": pdf([
        CATALOG, PAGES, page(b"<< /XObject << /Im#20X 5 0 R >> >>"),
        stream(b"", b"/Im#20X Do /Im#20#58 Do /Im#2 Do"), FORM]),
    "page_render/appearance-state-reference.pdf": pdf([
        CATALOG, PAGES, page(b"<< >>", b"/Annots [6 0 R 7 0 R]"), stream(b"", b""), FORM,
        b"<< /Type /Annot /Rect [0 0 50 50] /AP << /N << /On 5 0 R >> >> /AS 5 0 R >>",
        b"<< /Type /Annot /Rect [50 50 99 99] /AP << /N << /On 5 0 R >> >> /AS 8 0 R >>",
        b"/On"]),
    "page_render/icc-four-components.pdf": pdf([
        CATALOG, PAGES,
        page(b"<< /ColorSpace << /C [/ICCBased 5 0 R] /A [/ICCBased 6 0 R] >> >>"),
        stream(b"", b"/C cs 0 0 50 50 re f /A CS 0 0 m 99 99 l S 0.1 0.2 0.3 0.4 sc 9 9 9 9 re f"),
        stream(b"/N 4", b"profile"), stream(b"/N 4 /Alternate /DeviceCMYK", b"profile")]),
    "page_render/forms-repeated.pdf": pdf([
        CATALOG, PAGES, page(b"<< /XObject << /A 5 0 R /B 6 0 R >> >>"),
        stream(b"", b"/A Do 1 0 0 1 5 5 cm /A Do /B Do /A Do /B Do"),
        stream(b"/Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /B 6 0 R >> >>",
               b"/B Do /B Do 1 0 0 rg 0 0 9 9 re f"),
        stream(b"/Subtype /Form /BBox [0 0 100 100]", b"[2 1] 0 d 0 0 m 70 20 l S")]),
    "page_render/type4-underflow.pdf": pdf([
        CATALOG, PAGES,
        page(b"<< /ColorSpace << /S [/Separation /Spot /DeviceRGB 5 0 R] >> >>"),
        stream(b"", b"/S cs 0.5 sc 0 0 50 50 re f"),
        stream(b"/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1]",
               b"{ pop pop add 0 0 atan exch dup }")]),
    "function/program-underflow": b"P\x04{ pop pop add 0 0 atan exch dup }",
    "function/program-empty-if": b"P\x00{ pop { 1 } if }",
}


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus")
    for name, data in SEEDS.items():
        with open(os.path.join(root, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
