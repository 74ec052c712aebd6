#!/usr/bin/python3
"""EPS output against our own PNG of the same page.

  compare-eps.py all CORPUS_DIR            every file of the manifest to EPS: exit codes, pages
  compare-eps.py sample CORPUS_DIR [-n 30] pages by tag (text, image, vector, shading): the EPS
                                           rasterised by Ghostscript at 72 dpi against our PNG

The distance is compare-renders.py's (3x3 blur, share of pixels off by more than 40 of 255),
imported from --tools. --sheets DIR writes "ours PNG | Ghostscript of our EPS" pictures.
"""
import argparse, csv, glob, importlib.util, os, random, shutil, subprocess, sys, tempfile, time

import numpy as np
from PIL import Image


def load_tools(path):
    spec = importlib.util.spec_from_file_location('compare_renders', path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def manifest(corpus):
    with open(os.path.join(corpus, 'MANIFEST.tsv'), newline='') as f:
        return list(csv.DictReader(f, delimiter='\t'))


def convert(cli, pdf, out, fmt, pages=None, password=None, timeout=600):
    args = [cli, 'convert', pdf, '-o', out, '-f', fmt, '-r', '72']
    if pages:
        args += ['-p', str(pages)]
    if password:
        args += ['--password', password]
    t = time.time()
    try:
        p = subprocess.run(args, capture_output=True, timeout=timeout)
        return p.returncode, time.time() - t, p.stderr.decode('utf-8', 'replace')[-300:]
    except subprocess.TimeoutExpired:
        return 'timeout', time.time() - t, ''


def run_all(args):
    rows = manifest(args.corpus)
    if args.reverse:
        # A second process from the other end shares a long run.
        rows.reverse()
    tmp = tempfile.mkdtemp(prefix='eps-all-')
    bad = 0
    pages = 0
    with open(args.out, 'w') as log:
        for row in rows:
            pdf = os.path.join(args.corpus, row['file'])
            out = os.path.join(tmp, 'out')
            shutil.rmtree(out, ignore_errors=True)
            code, seconds, err = convert(args.cli, pdf, out, 'eps', pages=args.pages,
                                         password=row['password'] or None)
            written = glob.glob(os.path.join(out, '*', '*.eps'))
            empty = sum(1 for f in written if os.path.getsize(f) == 0)
            pages += len(written)
            # A sanitizer build reports through its exit code 1 and a summary on stderr.
            crashed = (code == 'timeout' or (isinstance(code, int) and code < 0) or
                       'Sanitizer' in err)
            bad += crashed
            log.write(f"{row['file']}\t{code}\t{len(written)}\t{empty}\t{seconds:.2f}\t{err.strip()[-120:]!r}\n")
            log.flush()
    shutil.rmtree(tmp, ignore_errors=True)
    print(f'{len(rows)} files, {pages} EPS pages written, {bad} crashes or timeouts; see {args.out}')


def rasterise(eps, png, smooth=False):
    # Ghostscript's own default draws without anti-aliasing, which thickens every glyph at
    # 72 dpi; with smooth=True it anti-aliases as our PNG does.
    extra = ['-dTextAlphaBits=4', '-dGraphicsAlphaBits=4'] if smooth else []
    subprocess.run(['gs', '-q', '-dSAFER', '-dBATCH', '-dNOPAUSE', '-dEPSCrop', '-sDEVICE=png16m',
                    '-r72'] + extra + ['-sOutputFile=' + png, eps], capture_output=True,
                   timeout=300)


def best_distance(tools, ours, theirs):
    """The distance, also trying the page's rotation (EPS is written unrotated)."""
    if ours is None or theirs is None:
        return None
    best = tools.distance(ours, theirs)
    for k in (1, 2, 3):
        d = tools.distance(ours, np.rot90(theirs, k=-k))
        if d is not None and (best is None or d < best):
            best = d
    return best


def run_sample(args):
    tools = load_tools(args.tools)
    rows = [r for r in manifest(args.corpus) if not r['password'] and 'broken' not in r['tags']]
    random.seed(args.seed)
    picks = []
    groups = [('text', ['text-']), ('image', ['image-']), ('vector', ['vector-heavy', 'vector-']),
              ('shading', ['shading', 'pattern'])]
    per = max(1, args.n // len(groups))
    used = set()
    for name, prefixes in groups:
        cands = [r for r in rows if any(t.startswith(p) for p in prefixes for t in r['tags'].split(','))
                 and r['file'] not in used]
        random.shuffle(cands)
        for r in cands[:per]:
            used.add(r['file'])
            page = random.randint(1, max(1, min(int(r['pages'] or 1), 5)))
            picks.append((name, r['file'], page))
    tmp = tempfile.mkdtemp(prefix='eps-sample-')
    if args.sheets:
        os.makedirs(args.sheets, exist_ok=True)
    results = []
    for kind, file, page in picks:
        pdf = os.path.join(args.corpus, file)
        work = os.path.join(tmp, str(len(results)))
        code_eps, t_eps, _ = convert(args.cli, pdf, work + '-eps', 'eps', pages=page)
        code_png, t_png, _ = convert(args.cli, pdf, work + '-png', 'png', pages=page)
        eps = glob.glob(os.path.join(work + '-eps', '*', '*.eps'))
        png = glob.glob(os.path.join(work + '-png', '*', '*.png'))
        d = None
        d_smooth = None
        if eps and png:
            raster = work + '-gs.png'
            rasterise(eps[0], raster)
            ours = tools.load(png[0])
            d = best_distance(tools, ours, tools.load(raster))
            rasterise(eps[0], raster, smooth=True)
            theirs = tools.load(raster)
            d_smooth = best_distance(tools, ours, theirs)
            if args.sheets and ours is not None and theirs is not None:
                h = max(ours.shape[0], theirs.shape[0])
                pic = Image.new('RGB', (ours.shape[1] + theirs.shape[1] + 8, h), 'red')
                pic.paste(Image.fromarray(ours.astype(np.uint8)), (0, 0))
                pic.paste(Image.fromarray(theirs.astype(np.uint8)), (ours.shape[1] + 8, 0))
                pic.save(os.path.join(args.sheets, f'{len(results):02d}-{kind}.png'))
        size = os.path.getsize(eps[0]) if eps else 0
        results.append((kind, file, page, d, t_eps, t_png, size, d_smooth))
        shown = 'n/a' if d is None else f'{d:.4f}'
        smooth = 'n/a' if d_smooth is None else f'{d_smooth:.4f}'
        print(f'{kind}\t{file}\tp{page}\t{shown}\t{smooth}\teps {t_eps:.2f}s png {t_png:.2f}s'
              f'\t{size} bytes', flush=True)
    shutil.rmtree(tmp, ignore_errors=True)
    for name, column in (('gs default', 3), ('gs anti-aliased', 7)):
        ds = [r[column] for r in results if r[column] is not None]
        if ds:
            print(f'{name}: {len(ds)} pages, median distance {np.median(ds):.4f}, mean '
                  f'{np.mean(ds):.4f}, max {max(ds):.4f}; under 0.01: '
                  f'{sum(d < 0.01 for d in ds)}, under 0.05: {sum(d < 0.05 for d in ds)}')


def main():
    p = argparse.ArgumentParser()
    p.add_argument('mode', choices=['all', 'sample'])
    p.add_argument('corpus')
    p.add_argument('--cli', default='build/dev/app/cli/pagelight-cli')
    # The comparison tools sit beside the repository: ../shared/tools from its root.
    p.add_argument('--tools', default=os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                   '..', '..', 'shared', 'tools',
                                                   'compare-renders.py'))
    p.add_argument('--out', default='eps-all.tsv')
    p.add_argument('-n', type=int, default=32)
    p.add_argument('--seed', type=int, default=14)
    p.add_argument('--pages', help='page choice for "all" (default every page)')
    p.add_argument('--reverse', action='store_true', help='"all" from the last file back')
    p.add_argument('--sheets')
    args = p.parse_args()
    run_all(args) if args.mode == 'all' else run_sample(args)


if __name__ == '__main__':
    main()
