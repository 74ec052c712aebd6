#!/usr/bin/env python3
"""Writes the pages that the picture memory and speed figures are measured on.

    bench/make-picture-pages.py OUTDIR

runlength-16384x10922.pdf  one A0 page holding a 16384 x 10922 grey RunLength picture
flate-8000x8000.pdf        one letter page holding an 8000 x 8000 RGB Flate picture
inline-18919x18919.pdf     one letter page holding an inline 18919 x 18919 grey Flate picture
                           (more samples than a picture may hold whole)
repeat-3000x2000.pdf       one letter page drawing the same 3000 x 3000 RGB picture 2,000 times
dct-8000x8000.pdf          one letter page holding an 8000 x 8000 CMYK JPEG (flat: every block
                           is its DC value alone), which goes through the sample conversion

Each picture has bands and stripes, so a reduced picture is not a flat colour and the
compressed data stays small.
"""
import os
import sys
import zlib

from pdffile import write_pdf


def stream(dictionary, data):
    return [b"<< %s /Length %d >>\nstream\n" % (dictionary, len(data)), data, b"\nendstream"]


def grey_row(width, y):
    """A row of 128-sample bands whose levels shift every 64 rows."""
    band = (y // 64) % 4
    return bytes(((x // 128) * 37 + band * 60) & 0xFF for x in range(width))


def deflate_rows(rows, height):
    """rows(y) -> bytes; identical rows are compressed once per distinct value."""
    zs = zlib.compressobj(6)
    parts = []
    for y in range(height):
        parts.append(zs.compress(rows(y)))
    parts.append(zs.flush())
    return b"".join(parts)


def runlength_row(row):
    """Runs of up to 128 equal bytes: (257 - n, byte)."""
    out = bytearray()
    i = 0
    while i < len(row):
        n = 1
        while i + n < len(row) and n < 128 and row[i + n] == row[i]:
            n += 1
        out += bytes((257 - n, row[i])) if n > 1 else bytes((0, row[i]))
        i += n
    return bytes(out)


def flat_jpeg(width, height, components):
    """A baseline JPEG whose every block is mid-grey: one-code Huffman tables (DC difference 0,
    end of block) make each block two zero bits, so the data stays a few hundred kilobytes."""
    def segment(marker, body):
        return bytes((0xFF, marker)) + (len(body) + 2).to_bytes(2, "big") + body
    ids = range(1, components + 1)
    out = b"\xff\xd8"
    out += segment(0xDB, b"\x00" + b"\x01" * 64)
    out += segment(0xC0, b"\x08" + height.to_bytes(2, "big") + width.to_bytes(2, "big") +
                   bytes((components,)) + b"".join(bytes((i, 0x11, 0)) for i in ids))
    one_code = b"\x01" + b"\x00" * 15 + b"\x00"
    out += segment(0xC4, b"\x00" + one_code) + segment(0xC4, b"\x10" + one_code)
    out += segment(0xDA, bytes((components,)) + b"".join(bytes((i, 0)) for i in ids) +
                   b"\x00\x3f\x00")
    blocks = ((width + 7) // 8) * ((height + 7) // 8) * components
    out += b"\x00" * (blocks * 2 // 8) + (b"\x3f" if blocks * 2 % 8 else b"")
    return out + b"\xff\xd9"


def one_picture_page(path, media, image_dictionary, data, draw):
    catalog = b"<< /Type /Catalog /Pages 2 0 R >>"
    content = draw.encode()
    write_pdf(path, [
        catalog,
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox %s /Resources << /XObject << /Im0 5 0 R >> >> "
        b"/Contents 4 0 R >>" % media,
        stream(b"", content),
        stream(image_dictionary, data),
    ])


def main():
    outdir = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(outdir, exist_ok=True)

    # RunLength grey, A0 (2384 x 3370 pt) landscape-ish picture over the page.
    width, height = 16384, 10922
    encoded = [runlength_row(grey_row(width, band * 64)) for band in range(4)]
    data = b"".join(encoded[(y // 64) % 4] for y in range(height)) + b"\x80"
    one_picture_page(
        os.path.join(outdir, "runlength-16384x10922.pdf"), b"[0 0 3370 2384]",
        b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray "
        b"/BitsPerComponent 8 /Filter /RunLengthDecode" % (width, height),
        data, "q 3370 0 0 2384 0 0 cm /Im0 Do Q\n")

    # Flate RGB on a letter page.
    width = height = 8000
    rgb_rows = [bytes(v for x in range(width)
                      for v in (((x // 100) * 13 + band * 50) & 0xFF, (band * 70) & 0xFF,
                                ((x // 250) * 29) & 0xFF)) for band in range(4)]
    data = deflate_rows(lambda y: rgb_rows[(y // 64) % 4], height)
    one_picture_page(
        os.path.join(outdir, "flate-8000x8000.pdf"), b"[0 0 612 792]",
        b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
        b"/BitsPerComponent 8 /Filter /FlateDecode" % (width, height),
        data, "q 612 0 0 792 0 0 cm /Im0 Do Q\n")

    # Inline grey Flate picture beyond 2^28 samples.
    width = height = 18919
    grey_rows = [grey_row(width, band * 64) for band in range(4)]
    data = deflate_rows(lambda y: grey_rows[(y // 64) % 4], height)
    content = (b"q 612 0 0 792 0 0 cm\nBI /W %d /H %d /CS /G /BPC 8 /F /Fl /L %d ID\n"
               % (width, height, len(data)) + data + b"\nEI\nQ\n")
    write_pdf(os.path.join(outdir, "inline-18919x18919.pdf"), [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << >> "
        b"/Contents 4 0 R >>",
        stream(b"", content),
    ])

    # One 3000 x 3000 picture drawn 2,000 times at page size.
    width = height = 3000
    rgb_rows = [bytes(v for x in range(width)
                      for v in (((x // 100) * 13 + band * 50) & 0xFF, 90,
                                ((x // 250) * 29) & 0xFF)) for band in range(4)]
    data = deflate_rows(lambda y: rgb_rows[(y // 64) % 4], height)
    one_picture_page(
        os.path.join(outdir, "repeat-3000x2000.pdf"), b"[0 0 612 792]",
        b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
        b"/BitsPerComponent 8 /Filter /FlateDecode" % (width, height),
        data, "q 612 0 0 792 0 0 cm /Im0 Do Q\n" * 2000)

    # A CMYK JPEG on a letter page, reduced for its drawn size.
    width = height = 8000
    one_picture_page(
        os.path.join(outdir, "dct-8000x8000.pdf"), b"[0 0 612 792]",
        b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceCMYK "
        b"/BitsPerComponent 8 /Filter /DCTDecode" % (width, height),
        flat_jpeg(width, height, 4), "q 612 0 0 792 0 0 cm /Im0 Do Q\n")


if __name__ == "__main__":
    main()
