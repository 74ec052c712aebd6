#!/usr/bin/env python3
"""Damages every embedded font program of a PDF in place of its bytes, as a bad copy would.

    bench/hostile/damage-font-programs.py IN.pdf OUT.pdf [--where head|tail] [--seed N]

Each font program stream (FontFile, FontFile2, FontFile3) keeps its length, so the file's
cross-reference table stays right; only the stream data is overwritten with noise:
--where head  the first 64 bytes (a compressed program then decodes to nothing, a plain one
              loses its header)
--where tail  everything from the middle on (a compressed program decodes to its first part)

The text of such fonts should still be drawn, with the substitute the font would get if it
were not embedded, and the render should say which fonts were replaced.
"""
import argparse
import random
import re


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("source")
    parser.add_argument("out")
    parser.add_argument("--where", choices=("head", "tail"), default="head")
    parser.add_argument("--seed", type=int, default=24)
    args = parser.parse_args()
    noise = random.Random(args.seed)
    data = bytearray(open(args.source, "rb").read())

    # Font programs are found by their own stream dictionaries (/Length1 for Type 1 and
    # TrueType, the /Subtype of FontFile3), which are never inside object streams, whereas the
    # descriptors that name them often are.
    program = re.compile(rb"/Length1\b|/Subtype\s*/(?:Type1C|CIDFontType0C|OpenType)\b")
    damaged = 0
    for header in re.finditer(rb"(?<![0-9])\d+\s+\d+\s+obj\b", data):
        stream = re.compile(rb"stream\r?\n").search(data, header.end())
        if stream is None:
            continue
        dictionary = data[header.end():stream.start()]
        if b"obj" in dictionary or b"endobj" in dictionary or not program.search(dictionary):
            continue
        end = data.find(b"endstream", stream.end())
        if end < 0:
            continue
        first, last = stream.end(), end
        if args.where == "head":
            last = min(last, first + 64)
        else:
            first = (first + last) // 2
        for i in range(first, last):
            data[i] = noise.randrange(256)
        damaged += 1
    with open(args.out, "wb") as f:
        f.write(data)
    print("%d font programs damaged" % damaged)


if __name__ == "__main__":
    main()
