#!/usr/bin/env bash
# Peak memory per file against mutool draw: every page to PNG, one process per file, one core.
#
#   bench/compare-memory.sh [--tag image-] [--dpi 150] [--cli PATH] [--jobs 2] > result.tsv
#
# Takes every corpus file whose MANIFEST.tsv tags hold the tag (no broken-* tag, no password),
# measures the maximum resident set of each tool with /usr/bin/time and prints one line per
# file: file, our peak and mutool's in KiB, then a summary on stderr. Files run --jobs at a time
# (each process is pinned to one core); peak memory does not depend on the machine's load.
# PAGELIGHT_CORPUS names the corpus folder when it is not ../shared/corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
TAG=image-
DPI=150
CLI=$(pwd)/build/release/app/cli/pagelight-cli
JOBS=2
while [ $# -gt 0 ]; do
    case "$1" in
    --tag) TAG=$2; shift 2 ;;
    --dpi) DPI=$2; shift 2 ;;
    --cli) CLI=$2; shift 2 ;;
    --jobs) JOBS=$2; shift 2 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done
CORPUS=${PAGELIGHT_CORPUS:-$(cd .. && pwd)/shared/corpus}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

awk -F'\t' -v tag="$TAG" 'NR > 1 && index($6, tag) && !index($6, "broken") && $5 == "" { print $1 }' \
    "$CORPUS/MANIFEST.tsv" > "$WORK/files.txt"

measure() {
    local f=$1 n out ours theirs
    n=$(echo "$f" | tr '/' '_')
    out="$WORK/$n"
    mkdir -p "$out/ours" "$out/mutool"
    /usr/bin/time -o "$out/ours.kb" -f '%M' taskset -c "$2" "$CLI" convert "$CORPUS/$f" -o "$out/ours" -f png \
        -r "$DPI" -j 1 --quiet >/dev/null 2>&1 || true
    /usr/bin/time -o "$out/mutool.kb" -f '%M' taskset -c "$2" mutool draw -q -r "$DPI" -o "$out/mutool/%d.png" \
        "$CORPUS/$f" >/dev/null 2>&1 || true
    ours=$(tail -1 "$out/ours.kb")
    theirs=$(tail -1 "$out/mutool.kb")
    rm -rf "$out"
    printf '%s\t%s\t%s\n' "$f" "$ours" "$theirs"
}
export -f measure
export CORPUS CLI DPI WORK
i=0
while read -r f; do
    echo "$f $((i % JOBS))"
    i=$((i + 1))
done < "$WORK/files.txt" | xargs -P "$JOBS" -L 1 bash -c 'measure "$0" "$1"' | tee "$WORK/result.tsv"

awk -F'\t' '{ n++; a += $2; b += $3; if ($2 < $3) below++ }
    END { if (n) printf "%d files: below mutool on %d, mean %.1f MB vs %.1f MB\n", n, below, a / n / 1024, b / n / 1024 > "/dev/stderr" }' \
    "$WORK/result.tsv"
