#!/usr/bin/python3
"""Checks the EMF and WMF outputs against our PNG of the same page, through the usual Linux
readers: emf2svg-conv (EMF) and wmf2svg (WMF), each then rsvg-convert, and LibreOffice headless
for both. Prints one line per page with the distance of ../shared/tools/compare-renders.py
(fraction of pixels differing by more than 40/255 after a 3x3 blur) and the file sizes.

usage: metafile-compare.py CLI OUTDIR [--dpi 72] [--lo] [--sheets] FILE[:PAGE]...

Reader defects worked around here, not in our files: wmf2svg writes xlink:href without
declaring the namespace and gives <image> a transform that scales it a second time; emf2svg
gives AlphaBlend's constant alpha to <image> as fill-opacity, which SVG ignores; LibreOffice
places the picture on a page of its own, so its render is cut to the drawing's box first.
"""
import argparse, importlib.util, os, re, shutil, subprocess, sys
import numpy as np
from PIL import Image

# The comparison tools sit beside the repository: ../shared/tools from its root.
TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'shared', 'tools')
spec = importlib.util.spec_from_file_location('cr', os.path.join(TOOLS, 'compare-renders.py'))
cr = importlib.util.module_from_spec(spec)
spec.loader.exec_module(cr)


def run(cmd, timeout=120):
    try:
        return subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              timeout=timeout).returncode
    except subprocess.TimeoutExpired:
        return 'timeout'


def flat(path, size=None):
    try:
        im = Image.open(path).convert('RGBA')
    except Exception:
        return None
    bg = Image.new('RGBA', im.size, (255, 255, 255, 255))
    bg.alpha_composite(im)
    im = bg.convert('RGB')
    if size is not None and im.size != size:
        im = im.resize(size, Image.LANCZOS)
    return im


def arr(im):
    return None if im is None else np.asarray(im, dtype=np.int16)


def ink_box(im):
    a = np.asarray(im.convert('L'))
    ys, xs = np.nonzero(a < 250)
    if len(xs) == 0:
        return None
    return xs.min(), ys.min(), xs.max() + 1, ys.max() + 1


def lo_aligned(lo_png, ours):
    """LibreOffice's page holds the picture somewhere: both are cut to their ink and the
    reader's cut is scaled onto ours."""
    im = flat(lo_png)
    if im is None:
        return None
    a, b = ink_box(im), ink_box(ours)
    if a is None or b is None:
        return None
    crop = im.crop(a).resize((b[2] - b[0], b[3] - b[1]), Image.LANCZOS)
    out = Image.new('RGB', ours.size, 'white')
    out.paste(crop, (b[0], b[1]))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('cli')
    ap.add_argument('out')
    ap.add_argument('--dpi', type=int, default=72)
    ap.add_argument('--lo', action='store_true')
    ap.add_argument('--sheets', action='store_true')
    ap.add_argument('files', nargs='+')
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    rows = []
    for n, item in enumerate(args.files):
        pdf, _, page = item.rpartition(':') if re.search(r':\d+$', item) else (item, '', '1')
        work = os.path.join(args.out, '%02d' % n)
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        got = {}
        for fmt in ('png', 'emf', 'wmf'):
            d = os.path.join(work, fmt)
            run([args.cli, 'convert', pdf, '-o', d, '-f', fmt, '-r', str(args.dpi), '-p', page])
            files = [os.path.join(r, f) for r, _, fs in os.walk(d) for f in fs]
            if files:
                dst = os.path.join(work, 'page.' + fmt)
                shutil.move(files[0], dst)
                got[fmt] = dst
        row = {'file': os.path.basename(pdf), 'page': page}
        ours = flat(got['png']) if 'png' in got else None
        if ours is None:
            row['note'] = 'no png'
            rows.append(row)
            continue
        if 'emf' in got:
            svg = os.path.join(work, 'emf.svg')
            run(['emf2svg-conv', '-i', got['emf'], '-o', svg])
            if os.path.exists(svg):
                text = open(svg, encoding='utf-8', errors='replace').read()
                text = re.sub(r'(<image[^>]*?)fill-opacity=', r'\1opacity=', text)
                open(svg, 'w', encoding='utf-8').write(text)
            png = os.path.join(work, 'emf2svg.png')
            run(['rsvg-convert', '-w', str(ours.size[0]), '-h', str(ours.size[1]), svg, '-o', png])
            row['emf2svg'] = cr.distance(arr(ours), arr(flat(png, ours.size)))
            row['emf_bytes'] = os.path.getsize(got['emf'])
        if 'wmf' in got:
            svg = os.path.join(work, 'wmf.svg')
            run(['wmf2svg', '--inline', '-o', svg, got['wmf']])
            if os.path.exists(svg):
                text = open(svg, encoding='utf-8', errors='replace').read()
                text = text.replace('<svg ', '<svg xmlns:xlink="http://www.w3.org/1999/xlink" ', 1)
                text = re.sub(r'(<image[^>]*?)\s+transform="[^"]*"', r'\1', text)
                open(svg, 'w', encoding='utf-8').write(text)
            png = os.path.join(work, 'wmf2svg.png')
            run(['rsvg-convert', '-w', str(ours.size[0]), '-h', str(ours.size[1]), svg, '-o', png])
            row['wmf2svg'] = cr.distance(arr(ours), arr(flat(png, ours.size)))
            row['wmf_bytes'] = os.path.getsize(got['wmf'])
        row['png_bytes'] = os.path.getsize(got['png'])
        row['work'] = work
        row['ours'] = ours
        rows.append(row)
    if args.lo:
        lo = os.path.join(args.out, 'lo')
        shutil.rmtree(lo, ignore_errors=True)
        os.makedirs(lo)
        inputs = []
        for i, r in enumerate(rows):
            for fmt in ('emf', 'wmf'):
                src = os.path.join(r.get('work', ''), 'page.' + fmt)
                if os.path.exists(src):
                    dst = os.path.join(lo, '%02d_%s.%s' % (i, fmt, fmt))
                    shutil.copy(src, dst)
                    inputs.append(dst)
        run(['soffice', '--headless', '--convert-to', 'png', '--outdir', lo] + inputs, 1800)
        for i, r in enumerate(rows):
            for fmt in ('emf', 'wmf'):
                png = os.path.join(lo, '%02d_%s.png' % (i, fmt))
                if 'ours' in r and os.path.exists(png):
                    aligned = lo_aligned(png, r['ours'])
                    r['lo_' + fmt] = cr.distance(arr(r['ours']), arr(aligned))
                    if aligned is not None:
                        aligned.save(os.path.join(r['work'], 'lo_%s.png' % fmt))
    cols = ['emf2svg', 'wmf2svg', 'lo_emf', 'lo_wmf']
    print('file\tpage\t' + '\t'.join(cols) + '\temf_bytes\twmf_bytes\tpng_bytes')
    for r in rows:
        vals = ['-' if r.get(c) is None else '%.4f' % r[c] for c in cols]
        print('%s\t%s\t%s\t%s\t%s\t%s' % (r['file'][:60], r['page'], '\t'.join(vals),
                                          r.get('emf_bytes', '-'), r.get('wmf_bytes', '-'),
                                          r.get('png_bytes', '-')))
        if args.sheets and 'ours' in r:
            ims = [r['ours']] + [flat(os.path.join(r['work'], f), r['ours'].size)
                                 for f in ('emf2svg.png', 'wmf2svg.png', 'lo_emf.png', 'lo_wmf.png')]
            ims = [im if im is not None else Image.new('RGB', r['ours'].size, 'gray') for im in ims]
            w, h = r['ours'].size
            sheet = Image.new('RGB', (w * len(ims), h), 'white')
            for i, im in enumerate(ims):
                sheet.paste(im, (i * w, 0))
            sheet.save(os.path.join(r['work'], 'sheet.png'))
    for c in cols:
        v = [r[c] for r in rows if r.get(c) is not None]
        if v:
            print('# %s: %d pages, median %.4f, mean %.4f, max %.4f' %
                  (c, len(v), float(np.median(v)), float(np.mean(v)), max(v)))


if __name__ == '__main__':
    sys.exit(main())
