#!/usr/bin/env bash
# Converts the first pages of every corpus file with two builds of the CLI, in each of the given
# formats, and names every page whose bytes (or exit status, or messages) differ: a change of
# structure must leave every output as it was.
#
#   bench/compare-builds.sh OUT --old CLI_OR_DIR --new CLI [--formats "png eps emf wmf"]
#                            [--pages 1-3] [--dpi 72]
#
# --old may name a folder written earlier by this script (OUT/old), so the old build need not
# be kept. Exit status 0 when every output is identical, 1 otherwise.
set -uo pipefail
cd "$(dirname "$0")/.."
OUT=${1:?usage: compare-builds.sh OUT --old CLI_OR_DIR --new CLI [--formats LIST]}
shift
OLD=""; NEW=""; FORMATS="png eps emf wmf"; PAGES=1-3; DPI=72
while [ $# -gt 0 ]; do
    case "$1" in
    --old) OLD=$2; shift 2 ;;
    --new) NEW=$2; shift 2 ;;
    --formats) FORMATS=$2; shift 2 ;;
    --pages) PAGES=$2; shift 2 ;;
    --dpi) DPI=$2; shift 2 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done
[ -n "$OLD" ] && [ -n "$NEW" ] || { echo "--old and --new are required" >&2; exit 2; }
status=0
for format in $FORMATS; do
    if [ -d "$OLD" ]; then
        old_out="$OLD/$format"
    else
        old_out="$OUT/old/$format"
        bench/corpus-bytes.sh "$old_out" --cli "$OLD" --format "$format" --pages "$PAGES" \
            --dpi "$DPI" >/dev/null
    fi
    new_out="$OUT/new/$format"
    bench/corpus-bytes.sh "$new_out" --cli "$NEW" --format "$format" --pages "$PAGES" \
        --dpi "$DPI" >/dev/null
    pages=$(find "$new_out" -type f ! -name rc ! -name err ! -name name | wc -l)
    changed=$(diff -rq "$old_out" "$new_out" | sed "s|$old_out/||; s|$new_out/||")
    if [ -z "$changed" ]; then
        echo "$format: $pages images, all identical"
    else
        status=1
        echo "$format: $pages images; differing:"
        while read -r line; do
            n=$(echo "$line" | grep -o '^[^ ]* [0-9]*' | grep -o '[0-9]*$')
            echo "  $line ($(cat "$new_out/$n/name" 2>/dev/null))"
        done <<<"$changed"
    fi
done
exit $status
