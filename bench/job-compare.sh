#!/usr/bin/env bash
# Whole-job pages per second of pagelight-cli convert (-j 1 on one core, -j 2 on two) against
# mutool draw and pdftoppm (one core each) over the corpus's multi-page files.
#
#   bench/job-compare.sh [--dpi 150] [--format png|jpeg|raw] [--tag multipage] [--cli PATH]
#
# Per tool: the sum over the files of user+sys seconds (what a busy machine still measures
# fairly), of wall seconds, the pages per CPU second and per wall second, and the largest peak
# resident set of one file's run. Files with a password or a broken-* tag are left out.
set -uo pipefail
cd "$(dirname "$0")/.."
DPI=150
FORMAT=png
TAG=multipage
CLI=$(pwd)/build/release/app/cli/pagelight-cli
while [ $# -gt 0 ]; do
    case "$1" in
    --dpi) DPI=$2; shift 2 ;;
    --format) FORMAT=$2; shift 2 ;;
    --tag) TAG=$2; shift 2 ;;
    --cli) CLI=$2; shift 2 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done
CORPUS=${PAGELIGHT_CORPUS:-$(cd .. && pwd)/shared/corpus}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# raw: no compression on any side (our BMP, the others' PPM), to compare rendering alone.
case "$FORMAT" in
jpeg) EXT=jpg; OURS=jpeg ;;
raw) EXT=ppm; OURS=bmp ;;
*) EXT=png; OURS=$FORMAT ;;
esac
mapfile -t FILES < <(awk -F'\t' -v tag="$TAG" \
    'NR > 1 && index($6, tag) && !index($6, "broken") && $5 == "" { print $1 }' \
    "$CORPUS/MANIFEST.tsv")

run() { # name, then the command with {in} and {out}
    local name=$1; shift
    local cpu=0 wall=0 rss=0 pages=0
    for f in "${FILES[@]}"; do
        local out="$WORK/out"; rm -rf "$out"; mkdir -p "$out"
        local cmd=("${@//\{in\}/$CORPUS/$f}"); cmd=("${cmd[@]//\{out\}/$out}")
        /usr/bin/time -o "$WORK/t" -f "%U %S %e %M" "${cmd[@]}" >/dev/null 2>&1
        read -r u s e m < <(tail -1 "$WORK/t")
        cpu=$(echo "$cpu + $u + $s" | bc); wall=$(echo "$wall + $e" | bc)
        [ "$m" -gt "$rss" ] && rss=$m
        pages=$((pages + $(find "$out" -type f | wc -l)))
    done
    printf "%-14s %5d pages  cpu %7.1f s  %6.1f pages/cpu-s  wall %7.1f s  %6.1f pages/s  peak %6d MB\n" \
        "$name" "$pages" "$cpu" "$(echo "$pages / $cpu" | bc -l)" "$wall" \
        "$(echo "$pages / $wall" | bc -l)" $((rss / 1024))
}

echo "${#FILES[@]} files tagged $TAG, $DPI dpi, $FORMAT"
run "pagelight -j1" taskset -c 0 "$CLI" convert {in} -o {out} -f "$OURS" -r "$DPI" -j 1 --quiet
run "pagelight -j2" taskset -c 0,1 "$CLI" convert {in} -o {out} -f "$OURS" -r "$DPI" -j 2 --quiet
run "mutool" taskset -c 0 mutool draw -q -r "$DPI" -o "{out}/%d.$EXT" {in}
if [ "$FORMAT" = jpeg ]; then
    run "pdftoppm" taskset -c 0 pdftoppm -cropbox -r "$DPI" -jpeg {in} "{out}/p"
elif [ "$FORMAT" = raw ]; then
    run "pdftoppm" taskset -c 0 pdftoppm -cropbox -r "$DPI" {in} "{out}/p"
else
    run "pdftoppm" taskset -c 0 pdftoppm -cropbox -r "$DPI" -png {in} "{out}/p"
fi
