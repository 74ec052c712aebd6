#!/usr/bin/python3
"""Draws the desktop program's skin pictures, icons and button pictures into skin/.

Every picture is drawn here from shapes; nothing is taken from elsewhere. Run it again after a
change and commit the results: ./make_skin.py
"""
import os
from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "skin")
SS = 4  # drawn at 4x and reduced, for smooth edges

NAVY_TOP = (35, 50, 77)
NAVY_BOTTOM = (44, 66, 108)
BODY = (245, 247, 251)
ACCENT = (59, 111, 216)
TEAL = (52, 179, 198)
INK = (35, 50, 77)
RED = (217, 67, 75)


def vertical_gradient(w, h, top, bottom):
    img = Image.new("RGB", (w, h))
    d = ImageDraw.Draw(img)
    for y in range(h):
        t = y / max(h - 1, 1)
        d.line([(0, y), (w, y)], fill=tuple(int(a + (b - a) * t) for a, b in zip(top, bottom)))
    return img


def skin_frame():
    names = ["top_left", "top_mid", "top_right"]
    for n in names:
        vertical_gradient(8, 38, NAVY_TOP, NAVY_BOTTOM).save(
            os.path.join(OUT, f"img_{n}.jpg"), quality=95)
    for row in ["body", "bottom"]:
        for col in ["left", "mid", "right"]:
            Image.new("RGB", (8, 8), BODY).save(os.path.join(OUT, f"img_{row}_{col}.jpg"),
                                                quality=95)


def canvas(size):
    return Image.new("RGBA", (size * SS, size * SS), (0, 0, 0, 0))


def done(img, size):
    return img.resize((size, size), Image.LANCZOS)


def app_icon(size):
    """A rounded tile in the accent gradient with a page whose corner folds over a picture."""
    s = size * SS
    tile = vertical_gradient(s, s, ACCENT, TEAL).convert("RGBA")
    mask = Image.new("L", (s, s), 0)
    ImageDraw.Draw(mask).rounded_rectangle([0, 0, s - 1, s - 1], radius=s * 0.22, fill=255)
    img = canvas(size)
    img.paste(tile, (0, 0), mask)
    d = ImageDraw.Draw(img)
    x0, y0, x1, y1 = s * 0.26, s * 0.16, s * 0.74, s * 0.84
    fold = s * 0.14
    d.polygon([(x0, y0), (x1 - fold, y0), (x1, y0 + fold), (x1, y1), (x0, y1)],
              fill=(255, 255, 255, 255))
    d.polygon([(x1 - fold, y0), (x1 - fold, y0 + fold), (x1, y0 + fold)],
              fill=(200, 214, 240, 255))
    # the picture on the page: a sun and two hills
    d.ellipse([s * 0.34, s * 0.40, s * 0.44, s * 0.50], fill=(246, 185, 59, 255))
    d.polygon([(s * 0.30, s * 0.76), (s * 0.45, s * 0.56), (s * 0.56, s * 0.68),
               (s * 0.62, s * 0.60), (s * 0.70, s * 0.76)], fill=ACCENT + (255,))
    return done(img, size)


def app_svg():
    return """<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64" width="64" height="64">
  <defs>
    <linearGradient id="g" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#3b6fd8"/><stop offset="1" stop-color="#34b3c6"/>
    </linearGradient>
  </defs>
  <rect x="0" y="0" width="64" height="64" rx="14" fill="url(#g)"/>
  <path d="M16.6 10.2 H38.4 L47.4 19.2 V53.8 H16.6 Z" fill="#ffffff"/>
  <path d="M38.4 10.2 V19.2 H47.4 Z" fill="#c8d6f0"/>
  <circle cx="24.9" cy="28.8" r="3.2" fill="#f6b93b"/>
  <path d="M19.2 48.6 L28.8 35.8 L35.8 43.5 L39.7 38.4 L44.8 48.6 Z" fill="#3b6fd8"/>
</svg>
"""


def glyph(size, draw_fn, colour=INK):
    img = canvas(size)
    draw_fn(ImageDraw.Draw(img), size * SS, colour + (255,))
    return done(img, size)


def plus(d, s, c):
    w = s * 0.11
    d.rounded_rectangle([s / 2 - w, s * 0.18, s / 2 + w, s * 0.82], radius=w, fill=c)
    d.rounded_rectangle([s * 0.18, s / 2 - w, s * 0.82, s / 2 + w], radius=w, fill=c)


def page_with(d, s, c, mark):
    d.rounded_rectangle([s * 0.2, s * 0.1, s * 0.7, s * 0.88], radius=s * 0.06, outline=c,
                        width=int(s * 0.07))
    mark(d, s, c)


def add(d, s, c):
    page_with(d, s, c, lambda d, s, c: None)
    d.ellipse([s * 0.5, s * 0.5, s * 0.98, s * 0.98], fill=(45, 160, 96, 255))
    w = s * 0.045
    d.rectangle([s * 0.74 - w, s * 0.6, s * 0.74 + w, s * 0.88], fill=(255, 255, 255, 255))
    d.rectangle([s * 0.6, s * 0.74 - w, s * 0.88, s * 0.74 + w], fill=(255, 255, 255, 255))


def remove(d, s, c):
    page_with(d, s, c, lambda d, s, c: None)
    d.ellipse([s * 0.5, s * 0.5, s * 0.98, s * 0.98], fill=RED + (255,))
    w = s * 0.045
    d.rectangle([s * 0.6, s * 0.74 - w, s * 0.88, s * 0.74 + w], fill=(255, 255, 255, 255))


def method(d, s, c):
    for i, y in enumerate([0.22, 0.47, 0.72]):
        d.rounded_rectangle([s * 0.12, s * (y - 0.06), s * 0.26, s * (y + 0.08)],
                            radius=s * 0.03, fill=ACCENT + (255,) if i != 1 else c)
        d.rounded_rectangle([s * 0.34, s * (y - 0.03), s * 0.88, s * (y + 0.05)],
                            radius=s * 0.03, fill=c)


def options(d, s, c):
    for y, knob in [(0.25, 0.65), (0.5, 0.32), (0.75, 0.55)]:
        d.rounded_rectangle([s * 0.12, s * (y - 0.035), s * 0.88, s * (y + 0.035)],
                            radius=s * 0.03, fill=c)
        d.ellipse([s * (knob - 0.1), s * (y - 0.1), s * (knob + 0.1), s * (y + 0.1)],
                  fill=ACCENT + (255,), outline=(255, 255, 255, 255), width=int(s * 0.03))


def help_(d, s, c):
    d.ellipse([s * 0.1, s * 0.1, s * 0.9, s * 0.9], outline=c, width=int(s * 0.07))
    d.arc([s * 0.34, s * 0.24, s * 0.66, s * 0.54], start=190, end=80, fill=c, width=int(s * 0.08))
    d.line([(s * 0.56, s * 0.5), (s * 0.5, s * 0.56), (s * 0.5, s * 0.62)], fill=c,
           width=int(s * 0.08))
    d.ellipse([s * 0.45, s * 0.68, s * 0.55, s * 0.78], fill=c)


def folder(d, s, c):
    d.rounded_rectangle([s * 0.08, s * 0.22, s * 0.46, s * 0.4], radius=s * 0.05, fill=c)
    d.rounded_rectangle([s * 0.08, s * 0.3, s * 0.92, s * 0.82], radius=s * 0.07, fill=c)
    d.rounded_rectangle([s * 0.14, s * 0.4, s * 0.86, s * 0.76], radius=s * 0.05,
                        fill=(246, 185, 59, 255))


def convert(d, s, c):
    d.polygon([(s * 0.16, s * 0.4), (s * 0.56, s * 0.4), (s * 0.56, s * 0.2), (s * 0.9, s * 0.5),
               (s * 0.56, s * 0.8), (s * 0.56, s * 0.6), (s * 0.16, s * 0.6)], fill=c)


def title_min(d, s, c):
    d.rectangle([s * 0.2, s * 0.7, s * 0.8, s * 0.78], fill=c)


def title_max(d, s, c):
    d.rectangle([s * 0.2, s * 0.2, s * 0.8, s * 0.8], outline=c, width=int(s * 0.08))


def title_restore(d, s, c):
    d.rectangle([s * 0.32, s * 0.16, s * 0.84, s * 0.68], outline=c, width=int(s * 0.07))
    d.rectangle([s * 0.16, s * 0.32, s * 0.68, s * 0.84], fill=NAVY_BOTTOM + (255,),
                outline=c, width=int(s * 0.07))


def title_close(d, s, c):
    w = int(s * 0.09)
    d.line([(s * 0.22, s * 0.22), (s * 0.78, s * 0.78)], fill=c, width=w)
    d.line([(s * 0.78, s * 0.22), (s * 0.22, s * 0.78)], fill=c, width=w)


def main():
    os.makedirs(OUT, exist_ok=True)
    skin_frame()
    app_icon(256).save(os.path.join(OUT, "pagelight-256.png"))
    app_icon(150).save(os.path.join(OUT, "about.png"))
    app_icon(64).save(os.path.join(OUT, "app.ico"), sizes=[(16, 16), (32, 32), (48, 48), (64, 64)])
    with open(os.path.join(OUT, "pagelight.svg"), "w") as f:
        f.write(app_svg())
    white = (255, 255, 255)
    for name, fn, colour in [("btn_add", add, INK), ("btn_remove", remove, INK),
                             ("btn_method", method, INK), ("btn_options", options, INK),
                             ("btn_help", help_, INK), ("btn_open", folder, INK),
                             ("btn_convert", convert, white), ("title_min", title_min, white),
                             ("title_max", title_max, white),
                             ("title_restore", title_restore, white),
                             ("title_close", title_close, white)]:
        glyph(52, fn, colour).save(os.path.join(OUT, name + ".png"))


if __name__ == "__main__":
    main()
