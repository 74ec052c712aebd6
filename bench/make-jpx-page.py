#!/usr/bin/env python3
"""Writes letter pages holding one large JPX picture drawn over the whole page.

    bench/make-jpx-page.py OUTDIR

jpx-8000x8000.pdf    an 8000 x 8000 RGB JPEG 2000 codestream
jpx-12000x12000.pdf  a 12000 x 12000 one, whose full-size decoding is past the image budget

The codestreams are written by hand: 1024-sample tiles, five decomposition levels (six
resolutions), one quality layer and every packet empty, so the picture is a flat mid grey and
the file stays a few hundred kilobytes. A reader that decodes at full size still builds every
tile's full-size buffers; one that reads a lower resolution level does not.
"""
import os
import struct
import sys

from pdffile import write_pdf

TILE = 1024
LEVELS = 5
COMPONENTS = 3


def marker(code, body=b""):
    """A marker segment: its code, then (with a body) a length counting itself."""
    if not body:
        return struct.pack(">H", code)
    return struct.pack(">HH", code, len(body) + 2) + body


def codestream(width, height):
    siz = struct.pack(">HIIIIIIIIH", 0, width, height, 0, 0, TILE, TILE, 0, 0, COMPONENTS)
    siz += bytes([7, 1, 1]) * COMPONENTS  # 8-bit unsigned, not subsampled
    # No precincts given, no SOP/EPH; LRCP order, one layer, no colour transform; five levels,
    # 64 x 64 code blocks, default code block style, the reversible 5/3 wavelet.
    cod = bytes([0, 0]) + struct.pack(">H", 1) + bytes([0, LEVELS, 4, 4, 0, 1])
    # No quantisation, two guard bits; a dynamic range exponent per sub-band (LL, then HL, LH,
    # HH for each level) of the bit depth plus the sub-band's gain.
    qcd = bytes([0x40]) + bytes([8 << 3]) + bytes([9 << 3, 9 << 3, 10 << 3]) * LEVELS
    out = [marker(0xFF4F), marker(0xFF51, siz), marker(0xFF52, cod), marker(0xFF5C, qcd)]
    tiles = ((width + TILE - 1) // TILE) * ((height + TILE - 1) // TILE)
    # One empty packet (a single zero byte) per resolution and component.
    packets = bytes(COMPONENTS * (LEVELS + 1))
    for index in range(tiles):
        length = 12 + 2 + len(packets)  # SOT segment, SOD, data
        out.append(marker(0xFF90, struct.pack(">HIBB", index, length, 0, 1)))
        out.append(marker(0xFF93))
        out.append(packets)
    out.append(marker(0xFFD9))
    return b"".join(out)


def stream(dictionary, data):
    return b"<< %s /Length %d >>\nstream\n" % (dictionary, len(data)) + data + b"\nendstream"


def page(path, side):
    content = b"q 612 0 0 792 0 0 cm /Im0 Do Q"
    write_pdf(path, [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
        b"/Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>",
        stream(b"", content),
        stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
               b"/BitsPerComponent 8 /Filter /JPXDecode" % (side, side), codestream(side, side)),
    ])


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    os.makedirs(sys.argv[1], exist_ok=True)
    for side in (8000, 12000):
        page(os.path.join(sys.argv[1], "jpx-%dx%d.pdf" % (side, side)), side)


if __name__ == "__main__":
    main()
