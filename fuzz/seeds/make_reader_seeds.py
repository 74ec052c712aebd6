#!/usr/bin/env python3
"""Writes the generated reader seeds into fuzz/corpus/<target>/ (run from the repository root).

Each seed is a small damaged file that once crashed the reader, cost far more time or memory
than its size, or was read wrong (stream data, page trees, page boxes); the reader tests open
some of the same files or build the same shapes.
"""
import os
import struct
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus")


def write(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def xref_stream_file(entries, extra_objects=b"", trailer_extra=b""):
    """A file whose only cross-reference section is a stream; entries are (type, f2, f3)."""
    body = b"%PDF-1.5\n" + extra_objects
    xref_offset = len(body)
    raw = b"".join(struct.pack(">BIH", t, a, b) for t, a, b in entries)
    data = zlib.compress(raw, 9)
    body += (b"%d 0 obj\n<< /Type /XRef /Size %d /W [1 4 2] /Root 1 0 R /Filter /FlateDecode "
             b"/Length %d %s>>\nstream\n" % (len(entries), len(entries), len(data), trailer_extra))
    body += data + b"\nendstream\nendobj\nstartxref\n%d\n%%%%EOF\n" % xref_offset
    return body


def chained_object_streams(links=20000):
    # Object k is stored in object k+1's object stream; only the last holder is a real stream.
    holder = links + 1
    stream_data = b"%d 0 " % links + b"<< /Type /Catalog >>"
    extra = (b"%d 0 obj\n<< /Type /ObjStm /N 1 /First %d /Length %d >>\nstream\n"
             % (holder, len(b"%d 0 " % links), len(stream_data)) + stream_data +
             b"\nendstream\nendobj\n")
    holder_offset = len(b"%PDF-1.5\n")
    entries = [(0, 0, 65535)]
    for k in range(1, links + 1):
        entries.append((2, k + 1, 0))
    entries.append((1, holder_offset, 0))
    return xref_stream_file(entries, extra)


def sparse_table(subsections=2000):
    # One entry per subsection, each 65536 numbers above the last.
    objects = (b"1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
               b"2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n")
    body = b"%PDF-1.4\n"
    first = len(body)
    body += objects
    second = body.index(b"2 0 obj")
    xref = len(body)
    body += b"xref\n0 3\n0000000000 65535 f \n%010d 00000 n \n%010d 00000 n \n" % (first, second)
    for k in range(1, subsections + 1):
        body += b"%d 1\n%010d 00000 n \n" % (k * 65536, first)
    body += b"trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % xref
    return body


def huge_xrefstm():
    # A hybrid file whose /XRefStm values have no integer (1e30) or no negation (-2^63).
    objects = (b"1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
               b"2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n")
    body = b"%PDF-1.5\n"
    first = len(body)
    body += objects
    second = body.index(b"2 0 obj")
    older = len(body)
    body += b"xref\n0 3\n0000000000 65535 f \n%010d 00000 n \n%010d 00000 n \n" % (first, second)
    body += b"trailer\n<< /Size 3 /Root 1 0 R /XRefStm 1000000000000000000000000000000 >>\n"
    newer = len(body)
    body += b"xref\n0 1\n0000000000 65535 f \n"
    body += (b"trailer\n<< /Size 3 /Root 1 0 R /XRefStm -9223372036854775808 /Prev %d >>\n"
             b"startxref\n%d\n%%%%EOF\n" % (older, newer))
    return body


def classic_file(objects, root=1):
    """A file with a classic table over the (number, body) pairs, in the order given."""
    body = b"%PDF-1.4\n"
    offsets = {}
    for number, text in objects:
        offsets[number] = len(body)
        body += b"%d 0 obj\n" % number + text + b"\nendobj\n"
    xref = len(body)
    size = max(offsets) + 1
    body += b"xref\n0 1\n0000000000 65535 f \n"
    for number in sorted(offsets):
        body += b"%d 1\n%010d 00000 n \n" % (number, offsets[number])
    body += (b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n"
             % (size, root, xref))
    return body


def stream_without_endstream():
    # Page 1: "endstream" misspelt after a right /Length. Page 2: a /Length of 10^18 and no
    # "endstream" at all; its data ends at "endobj".
    content = b"0 0 1 rg 10 10 180 80 re f"
    return classic_file([
        (1, b"<< /Type /Catalog /Pages 2 0 R >>"),
        (2, b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 100] >>"),
        (3, b"<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>"),
        (4, b"<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>"),
        (5, b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstrem"),
        (6, b"<< /Length 1000000000000000000 >>\nstream\n" + content),
    ])


def page_tree_shapes():
    # /Count 7 over a tree that holds three pages: one reached twice, one through a cycle back
    # to the root, a kid that names no object, and an inner node whose /Count is wrong.
    return classic_file([
        (1, b"<< /Type /Catalog /Pages 2 0 R >>"),
        (2, b"<< /Type /Pages /Kids [3 0 R 3 0 R 4 0 R 9 0 R] /Count 7 "
            b"/MediaBox [0 0 200 100] >>"),
        (3, b"<< /Type /Page /Parent 2 0 R >>"),
        (4, b"<< /Type /Pages /Parent 2 0 R /Kids [2 0 R 5 0 R 6 0 R] /Count 1 >>"),
        (5, b"<< /Type /Page /Parent 4 0 R >>"),
        (6, b"<< /Type /Page /Parent 4 0 R >>"),
    ])


def deep_page_tree(depth=300):
    # One page below a chain of nodes deeper than any real tree (and than the walk by /Count
    # entries goes); the reader tests build one of 20,000.
    objects = [(1, b"<< /Type /Catalog /Pages 2 0 R >>")]
    for k in range(depth):
        objects.append((2 + k, b"<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % (3 + k)))
    objects.append((2 + depth, b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 200 100] >>"
                    % (1 + depth)))
    return classic_file(objects)


def page_boxes():
    # Pages without a media box (none inherited), with one of three numbers and one of four
    # names, and a content stream numbered 2^31 - 1: each page is drawn on the 612 x 792
    # default, as a page selection gives it.
    content = b"0 0 1 rg 10 10 180 80 re f"
    top = 2**31 - 1
    return classic_file([
        (1, b"<< /Type /Catalog /Pages 2 0 R >>"),
        (2, b"<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"),
        (3, b"<< /Type /Page /Parent 2 0 R /Contents %d 0 R >>" % top),
        (4, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200] /Contents %d 0 R >>" % top),
        (5, b"<< /Type /Page /Parent 2 0 R /MediaBox [/a /b /c /d] /Contents %d 0 R >>" % top),
        (top, b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream"),
    ])


def many_keys(count=2000):
    return b"<<" + b"".join(b"/K%d %d " % (k, k) for k in range(count)) + b">>"


def lzw_codes(codes):
    """Packs (code, width) pairs most significant bit first."""
    bits = 0
    nbits = 0
    out = bytearray()
    for code, width in codes:
        bits = (bits << width) | code
        nbits += width
        while nbits >= 8:
            nbits -= 8
            out.append((bits >> nbits) & 0xFF)
        bits &= (1 << nbits) - 1
    if nbits:
        out.append((bits << (8 - nbits)) & 0xFF)
    return bytes(out)


def lzw_full_table(repeats=3000):
    # 3839 literals fill the table up to slot 4095 (early change widens the codes once slots
    # 510, 1022 and 2046 are stored); then slot 4095 is named again and again.
    codes = []
    for j in range(3839):
        stored = 258 + j - 2
        codes.append((65, 9 + (stored >= 510) + (stored >= 1022) + (stored >= 2046)))
    codes += [(4095, 12)] * repeats
    return lzw_codes(codes)


def main():
    write("document", "chained_object_streams.pdf", chained_object_streams())
    write("smartreader", "chained_object_streams.pdf", chained_object_streams())
    write("document", "sparse_table.pdf", sparse_table())
    write("smartreader", "sparse_table.pdf", sparse_table())
    write("document", "huge_xrefstm.pdf", huge_xrefstm())
    write("smartreader", "huge_xrefstm.pdf", huge_xrefstm())
    write("object_parser", "many_keys.txt", many_keys())
    for target in ("document", "smartreader"):
        write(target, "stream_without_endstream.pdf", stream_without_endstream())
        write(target, "page_tree_shapes.pdf", page_tree_shapes())
        write(target, "deep_page_tree.pdf", deep_page_tree())
        write(target, "page_boxes.pdf", page_boxes())
    write("object_parser", "absurd_length.txt",
          b"<< /Length 1000000000000000000 /Filter /FlateDecode >>\nstream\nxyz\nendstrem")
    # The filters target reads a selector byte (3: LZW, early change, MSB first) and four
    # parameter bytes before the data.
    write("filters", "lzw_full_table.bin", bytes([3, 1, 1, 3, 1]) + lzw_full_table())


if __name__ == "__main__":
    main()
