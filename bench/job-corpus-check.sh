#!/usr/bin/env bash
# Converts every corpus file (passwords from MANIFEST.tsv) with -j 1 and with -j 2 and checks
# that no run crashed or hung, that no temporary file was left behind and that both runs wrote
# the same files with the same bytes.
#
#   bench/job-corpus-check.sh [--dpi 72] [--format png] [--timeout 600] [--cli PATH]
#
# Prints one line per file that shows a problem, then a summary. PAGELIGHT_CORPUS names the
# corpus folder when it is not ../shared/corpus.
set -uo pipefail
cd "$(dirname "$0")/.."
DPI=72
FORMAT=png
TIMEOUT=600
CLI=$(pwd)/build/release/app/cli/pagelight-cli
while [ $# -gt 0 ]; do
    case "$1" in
    --dpi) DPI=$2; shift 2 ;;
    --format) FORMAT=$2; shift 2 ;;
    --timeout) TIMEOUT=$2; shift 2 ;;
    --cli) CLI=$2; shift 2 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done
CORPUS=${PAGELIGHT_CORPUS:-$(cd .. && pwd)/shared/corpus}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

files=0; problems=0; pages=0; failed_runs=0
# Tabs would fold empty columns together in `read`, so the two columns come apart on \x1f.
while IFS=$'\x1f' read -r file password; do
    files=$((files + 1))
    for j in 1 2; do
        rm -rf "$WORK/j$j"; mkdir -p "$WORK/j$j"
        args=("$CORPUS/$file" -o "$WORK/j$j" -f "$FORMAT" -r "$DPI" -j "$j" --quiet)
        [ -n "$password" ] && args+=(--password "$password")
        timeout -s KILL "$TIMEOUT" "$CLI" convert "${args[@]}" 2>"$WORK/err$j"
        echo $? >"$WORK/rc$j"
    done
    rc1=$(cat "$WORK/rc1"); rc2=$(cat "$WORK/rc2")
    note=""
    for rc in "$rc1" "$rc2"; do
        # 0 written, 1 a page or the file failed (reported); anything else is a crash or a hang.
        if [ "$rc" != 0 ] && [ "$rc" != 1 ]; then note="$note exit $rc;"; fi
    done
    [ "$rc1" != "$rc2" ] && note="$note exit $rc1 with -j 1 but $rc2 with -j 2;"
    [ "$rc1" = 1 ] && failed_runs=$((failed_runs + 1))
    left=$(find "$WORK/j1" "$WORK/j2" -type f ! -regex ".*/[0-9]+\.$FORMAT" | wc -l)
    [ "$left" != 0 ] && note="$note $left leftover files;"
    if ! diff -r -q "$WORK/j1" "$WORK/j2" >/dev/null; then note="$note -j 2 differs from -j 1;"; fi
    pages=$((pages + $(find "$WORK/j1" -type f | wc -l)))
    if [ -n "$note" ]; then
        problems=$((problems + 1))
        echo "$file:$note $(head -c 200 "$WORK/err1" | tr '\n' ' ')"
    fi
done < <(awk -F'\t' 'NR > 1 { printf "%s\x1f%s\n", $1, $5 }' "$CORPUS/MANIFEST.tsv")
echo "$files files, $pages images each run, $failed_runs files with a reported failure," \
    "$problems files with a problem"
[ "$problems" = 0 ]
