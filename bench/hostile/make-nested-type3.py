#!/usr/bin/env python3
"""Writes a small page whose drawing grows exponentially: Type 3 fonts nested DEPTH deep.

    bench/hostile/make-nested-type3.py OUT.pdf [DEPTH [FANOUT]]

Font k (1..DEPTH) has one glyph, "a", whose procedure shows FANOUT glyphs of font k + 1; the
glyph of the last font fills a square. The page shows FANOUT glyphs of font 1, so it paints
FANOUT ** (DEPTH + 1) squares from a file of about 4 KB (defaults 9 and 6: 282 million, far
beyond the interpreter's operator budget). Vector outputs (EMF, WMF, EPS) write a record or
more per square, so the file measures their output budget.
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from pdffile import write_pdf  # noqa: E402


def stream(dictionary, data):
    return b"<< %s /Length %d >>\nstream\n" % (dictionary, len(data)) + data + b"\nendstream"


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    path = sys.argv[1]
    depth = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    fanout = int(sys.argv[3]) if len(sys.argv) > 3 else 6
    text = b"(" + b"a" * fanout + b") Tj"

    # Objects: 1 catalog, 2 pages, 3 page, 4 content, then per font k: the font, its procedure.
    def font(k):
        return 5 + 2 * (k - 1)

    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
        b"/Resources << /Font << /F1 %d 0 R >> >> /Contents 4 0 R >>" % font(1),
        stream(b"", b"BT /F1 60 Tf 20 400 Td " + text + b" ET"),
    ]
    for k in range(1, depth + 1):
        if k < depth:
            # The glyph space is 1000 units; the next font's glyphs fit side by side in it.
            size = 1000 // fanout
            body = b"1000 0 d0 BT /F %d Tf 0 0 Td %s ET" % (size, text)
            resources = b"/Resources << /Font << /F %d 0 R >> >>" % font(k + 1)
        else:
            body = b"1000 0 d0 100 100 800 800 re f"
            resources = b""
        objects.append(
            b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] "
            b"/FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /a %d 0 R >> "
            b"/Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
            b"/Widths [1000] %s >>" % (font(k) + 1, resources))
        objects.append(stream(b"", body))
    write_pdf(path, objects)


if __name__ == "__main__":
    main()
