#!/usr/bin/env python3
"""Writes a one-page PDF whose content shows one very long string with a single Tj.

    bench/hostile/long-text-string.py OUT.pdf [--chars N] [--mode TR] [--font std|type3]
                                              [--lines]

--chars  characters in the string (default 1,000,000); the content stream is Flate-compressed,
         so the file stays a few KB however long the string is
--mode   the text render mode (0..7, default 0); modes 4..7 add a filled rectangle after ET
         that the text clip must cut
--font   std: Helvetica, not embedded (the installed substitute draws it);
         type3: a Type 3 font whose glyph is a filled square
--lines  wrap the same characters into strings of 4,000 characters, one Tj each, for
         comparison with the single string

Peak memory of a render of such a page should not grow with the length of the string.
"""
import argparse
import sys
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from pdffile import write_pdf  # noqa: E402


def stream(dictionary, data):
    data = zlib.compress(data, 9)
    return b"<< %s /Filter /FlateDecode /Length %d >>\nstream\n" % (dictionary, len(data)) + \
        data + b"\nendstream"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--chars", type=int, default=1_000_000)
    parser.add_argument("--mode", type=int, default=0, choices=range(8))
    parser.add_argument("--font", choices=("std", "type3"), default="std")
    parser.add_argument("--lines", action="store_true")
    args = parser.parse_args()

    # A repeating pangram: every glyph of the font is drawn, not one cached shape only.
    text = b"The quick brown fox jumps over the lazy dog. "
    body = (text * (args.chars // len(text) + 1))[: args.chars]
    if args.lines:
        shown = b"".join(b"(" + body[i:i + 4000] + b") Tj 0 -14 Td\n"
                         for i in range(0, len(body), 4000))
    else:
        shown = b"(" + body + b") Tj\n"
    content = b"BT /F1 12 Tf %d Tr 0 0 1 RG 20 700 Td\n" % args.mode + shown + b"ET\n"
    if args.mode >= 4:
        content += b"1 0 0 rg 0 0 612 792 re f\n"

    if args.font == "std":
        font = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
        extra = []
    else:
        font = (b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 500 500] "
                b"/FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /sq 6 0 R >> "
                b"/Encoding << /Differences [32 " + b"/sq " * 95 + b"] >> "
                b"/FirstChar 32 /LastChar 126 /Widths [" + b"600 " * 95 + b"] >>")
        extra = [stream(b"", b"600 0 0 0 500 500 d1 50 0 400 500 re f")]

    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        b"/Resources << /Font << /F1 5 0 R >> >> >>",
        stream(b"", content),
        font,
    ] + extra
    write_pdf(args.out, objects)


if __name__ == "__main__":
    main()
