#!/usr/bin/env python3
"""Writes the files that exercise the conversion job's hostile cases into a folder:

  picture-108mb.pdf   one page drawing a 6000 x 6000 RGB RunLength picture (1.7 MB of file);
                      run it under `ulimit -v` to see a page fail for want of memory
  long-operators.pdf  one page of 3 million path operators (a page that takes a while: Ctrl-C)
  2.png               a two-page PDF named like its own second page's image
  <250 x "n">.pdf     a one-page PDF with a name near the 255-byte limit

usage: make-job-fixtures.py OUTDIR
"""
import os
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from pdffile import pdf_bytes  # noqa: E402


def stream(dictionary, data):
    return b"<< %s /Length %d >>\nstream\n" % (dictionary.encode(), len(data)) + data + b"\nendstream"


def pages(contents, resources=b""):
    kids = " ".join("%d 0 R" % (3 + 2 * i) for i in range(len(contents)))
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
               b"<< /Type /Pages /Kids [%s] /Count %d >>" % (kids.encode(), len(contents))]
    for i, content in enumerate(contents):
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents %d 0 R %s >>"
                       % (4 + 2 * i, resources))
        objects.append(stream("", content))
    return objects


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)

    side = 6000
    runs = b"\x81\x00" * (side * side * 3 // 128) + b"\x80"
    objects = pages([b"200 0 0 100 0 0 cm /Im Do"], b"/Resources << /XObject << /Im 5 0 R >> >>")
    objects.append(stream("/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
                          "/BitsPerComponent 8 /Filter /RunLengthDecode" % (side, side), runs))
    with open(os.path.join(out, "picture-108mb.pdf"), "wb") as f:
        f.write(pdf_bytes(objects))

    with open(os.path.join(out, "long-operators.pdf"), "wb") as f:
        f.write(pdf_bytes(pages([b"1 1 m 2 2 l S\n" * 3000000])))

    two = pdf_bytes(pages([b"0 0 20 20 re f", b"0 0 40 20 re f"]))
    with open(os.path.join(out, "2.png"), "wb") as f:
        f.write(two)
    with open(os.path.join(out, "n" * 250 + ".pdf"), "wb") as f:
        f.write(pdf_bytes(pages([b"0 0 20 20 re f"])))


if __name__ == "__main__":
    main()
