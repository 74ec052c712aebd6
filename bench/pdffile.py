"""Writing small PDF files for the bench and fixture scripts: numbered objects, a classic xref
table and a trailer, with object 1 as the catalog."""


def pdf_bytes(objects, trailer_extra=b""):
    """objects: bodies of objects 1..n (bytes, or lists of bytes written one after another)."""
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number
        for part in body if isinstance(body, list) else [body]:
            out += part
        out += b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R %s>>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1, trailer_extra, xref)
    return bytes(out)


def write_pdf(path, objects, trailer_extra=b""):
    with open(path, "wb") as f:
        f.write(pdf_bytes(objects, trailer_extra))
