#!/usr/bin/env bash
# Converts the first pages of every corpus file (passwords from MANIFEST.tsv) with one CLI into
# OUT/<n>/, with each run's exit status in OUT/<n>/rc, so that two engines can be compared byte
# for byte: `diff -r OUT1 OUT2` names every page (and exit status) that changed.
#
#   bench/corpus-bytes.sh OUT [--cli PATH] [--pages 1-3] [--dpi 72] [--format png] [--timeout 120]
set -uo pipefail
cd "$(dirname "$0")/.."
OUT=${1:?usage: corpus-bytes.sh OUT [--cli PATH] [--pages 1-3] [--dpi 72] [--format png]}
shift
CLI=$(pwd)/build/release/app/cli/pagelight-cli
PAGES=1-3; DPI=72; FORMAT=png; TIMEOUT=120
while [ $# -gt 0 ]; do
    case "$1" in
    --cli) CLI=$2; shift 2 ;;
    --pages) PAGES=$2; shift 2 ;;
    --dpi) DPI=$2; shift 2 ;;
    --format) FORMAT=$2; shift 2 ;;
    --timeout) TIMEOUT=$2; shift 2 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done
CORPUS=${PAGELIGHT_CORPUS:-$(cd .. && pwd)/shared/corpus}
mkdir -p "$OUT"
n=0
while IFS=$'\x1f' read -r file password; do
    n=$((n + 1))
    dir="$OUT/$n"
    rm -rf "$dir"; mkdir -p "$dir"
    echo "$file" >"$dir/name"
    args=("$CORPUS/$file" -o "$dir" -f "$FORMAT" -r "$DPI" -p "$PAGES" -j 1 --quiet)
    [ -n "$password" ] && args+=(--password "$password")
    timeout -s KILL "$TIMEOUT" "$CLI" convert "${args[@]}" >/dev/null 2>"$dir/err"
    echo $? >"$dir/rc"
    # Messages name the output folder, which differs between runs.
    sed -i "s|$dir|OUT|g" "$dir/err"
done < <(awk -F'\t' 'NR > 1 { printf "%s\x1f%s\n", $1, $5 }' "$CORPUS/MANIFEST.tsv")
echo "$n files converted into $OUT"
