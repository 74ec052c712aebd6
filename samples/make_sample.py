#!/usr/bin/env python3
"""Writes samples/sample.pdf: a small two-page file made by this project for the demo.

Page 1 holds shapes, colours, dashes and a clipped region; page 2 is rotated and uses a form
XObject. Objects are plain text so the file reads in an editor.
"""
import zlib
from pathlib import Path

page1 = b"""
0.95 0.95 0.9 rg 0 0 595 842 re f
q 0.1 0.3 0.6 rg 60 620 200 140 re f Q
q 0.8 0.1 0.1 RG 6 w 1 J 1 j 320 640 m 420 760 l 520 640 l h S Q
q 0 0.5 0 0 k 60 400 m 160 560 260 240 360 400 c 460 560 500 400 535 420 c f Q
q [12 6] 0 d 2 w 0 0 0 RG 60 360 m 535 360 l S Q
q 300 120 m 300 300 l 535 300 l h W n 0.2 0.6 0.3 rg 240 100 300 300 re f Q
q 0.5 g 0.5 /GS1 gs 80 120 180 180 re f Q
q 1 0 0 1 120 60 cm /F1 Do Q
"""
page2 = b"""
1 1 1 rg 0 0 595 842 re f
q 0.9 0.6 0.1 rg 100 100 395 642 re f Q
q 4 0 0 4 200 400 cm /F1 Do Q
q 0 0 1 RG 3 w 100 100 m 495 742 l S Q
"""
form = b"0 0.4 0.8 rg 0 0 m 40 0 l 20 35 l h f 1 0 0 RG 1 w 0 0 40 35 re S"


def stream(body, extra=b""):
    data = zlib.compress(body, 9)
    return b"<< /Length %d /Filter /FlateDecode %s>>\nstream\n" % (len(data), extra) + data + b"\nendstream"


objects = [
    b"<< /Type /Catalog /Pages 2 0 R >>",
    b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 595 842] >>",
    b"<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources 7 0 R >>",
    b"<< /Type /Page /Parent 2 0 R /Rotate 90 /Contents 6 0 R /Resources 7 0 R >>",
    stream(page1),
    stream(page2),
    b"<< /XObject << /F1 8 0 R >> /ExtGState << /GS1 << /ca 0.5 /CA 0.5 >> >> >>",
    stream(form, b"/Type /XObject /Subtype /Form /BBox [0 0 40 35] "),
    b"<< /Title (Pagelight sample) /Producer (Pagelight make_sample.py) >>",
]

out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
offsets = []
for number, body in enumerate(objects, start=1):
    offsets.append(len(out))
    out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
for offset in offsets:
    out += b"%010d 00000 n \n" % offset
out += b"trailer\n<< /Size %d /Root 1 0 R /Info 9 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
    len(objects) + 1, xref)
Path(__file__).with_name("sample.pdf").write_bytes(bytes(out))
