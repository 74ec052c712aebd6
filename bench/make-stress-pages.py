#!/usr/bin/env python3
"""Writes the generated pages that the speed and memory figures are measured on.

    bench/make-stress-pages.py OUTDIR

paths-60000.pdf  one letter page of 60,000 short filled and stroked paths, each in q ... Q
forms-2000.pdf   one page that draws the same 20 KB form 2,000 times (decoding cost per Do)
big-120mb.pdf    two small pages plus a 120 MB stream that only page 1 uses as an image, so
                 that memory shows what each worker holds of the file
"""
import os
import sys
import zlib

from pdffile import write_pdf


def stream(dictionary, data, compress=True):
    if compress:
        data = zlib.compress(data, 6)
        dictionary += b" /Filter /FlateDecode"
    return b"<< %s /Length %d >>\nstream\n" % (dictionary, len(data)) + data + b"\nendstream"


def paths_page(count):
    parts = []
    for i in range(count):
        x = (i * 37) % 560
        y = (i * 91) % 760
        parts.append(
            "q 0.%d 0.2 0.4 rg %d %d 20 12 re f [2 1] 0 d 0.5 w %d %d m %d %d %d %d %d %d c S Q\n"
            % (i % 10, x, y, x, y, x + 15, y + 30, x + 40, y + 5, x + 50, y + 20))
    return "".join(parts).encode()


def main():
    outdir = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(outdir, exist_ok=True)
    catalog = b"<< /Type /Catalog /Pages 2 0 R >>"

    write_pdf(os.path.join(outdir, "paths-60000.pdf"), [
        catalog,
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << >> "
        b"/Contents 4 0 R >>",
        stream(b"", paths_page(60000)),
    ])

    form = paths_page(400)  # about 20 KB of content
    uses = "".join("q 1 0 0 1 %d %d cm /F Do Q\n" % ((i * 13) % 500, (i * 29) % 700)
                   for i in range(2000)).encode()
    write_pdf(os.path.join(outdir, "forms-2000.pdf"), [
        catalog,
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
        b"/Resources << /XObject << /F 5 0 R >> >> /Contents 4 0 R >>",
        stream(b"", uses),
        stream(b"/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << >>", form),
    ])

    side = 6325  # 6325 x 6325 x 3 bytes is 120 MB
    pixels = bytes((i * 7) & 0xFF for i in range(side * 3)) * side
    write_pdf(os.path.join(outdir, "big-120mb.pdf"), [
        catalog,
        b"<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] "
        b"/Resources << /XObject << /Im 6 0 R >> >> /Contents 4 0 R >>",
        stream(b"", b"q 200 0 0 200 0 0 cm /Im Do Q", compress=False),
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 7 0 R >>",
        stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
               b"/BitsPerComponent 8" % (side, side), pixels, compress=False),
        stream(b"", b"0 0 m 200 200 l S", compress=False),
    ])


if __name__ == "__main__":
    main()
