#!/usr/bin/env bash
# Whole-program speed against mutool draw and pdftoppm on the same files, with hyperfine.
#
#   bench/compare-speed.sh [--tag vector-heavy] [--dpi 150] [--runs 3] [--core N]
#                          [--also NAME=CLI]... [--no-pdftoppm]
#
# --core pins every run to one core (taskset), so the tools compare on equal terms on a busy
# machine; --also adds another pagelight-cli build (for example the one before a change) to the
# same hyperfine run, so that before/after ratios come from one measurement. PAGELIGHT_CORPUS
# names the corpus folder when it is not ../shared/corpus.
#
# Takes every corpus file whose MANIFEST.tsv tags hold the tag (and no broken-* tag), converts
# all pages to PNG with each tool, and prints hyperfine's table. Needs the release build
# (cmake --preset release && cmake --build --preset release) and the comparison tools
# (scripts/install-deps.sh --compare).
set -euo pipefail
cd "$(dirname "$0")/.."
TAG=vector-heavy
DPI=150
RUNS=3
PIN=""
ALSO=()
POPPLER=1
while [ $# -gt 0 ]; do
    case "$1" in
    --tag) TAG=$2; shift 2 ;;
    --dpi) DPI=$2; shift 2 ;;
    --runs) RUNS=$2; shift 2 ;;
    --core) PIN="taskset -c $2"; shift 2 ;;
    --also) ALSO+=("$2"); shift 2 ;;
    --no-pdftoppm) POPPLER=0; shift ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done
CORPUS=${PAGELIGHT_CORPUS:-$(cd .. && pwd)/shared/corpus}
CLI=$(pwd)/build/release/app/cli/pagelight-cli
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

LIST="$WORK/files.txt"
awk -F'\t' -v tag="$TAG" 'NR > 1 && index($6, tag) && !index($6, "broken") && $5 == "" { print $1 }' \
    "$CORPUS/MANIFEST.tsv" > "$LIST"
echo "$(wc -l < "$LIST") files tagged $TAG, $DPI dpi, PNG"

cat > "$WORK/run.sh" <<SCRIPT
#!/usr/bin/env bash
out="$WORK/out-\$(echo "\$1" | tr '/=' '__')"; rm -rf "\$out"; mkdir -p "\$out"
while read -r f; do
    n=\$(echo "\$f" | tr '/' '_')
    case \$1 in
    cli=*) "\${1#cli=}" convert "$CORPUS/\$f" -o "\$out" -f png -r $DPI >/dev/null 2>&1 || true ;;
    pagelight) "$CLI" convert "$CORPUS/\$f" -o "\$out" -f png -r $DPI >/dev/null 2>&1 || true ;;
    mutool) mkdir -p "\$out/\$n"; mutool draw -q -r $DPI -o "\$out/\$n/%d.png" "$CORPUS/\$f" >/dev/null 2>&1 || true ;;
    pdftoppm) mkdir -p "\$out/\$n"; pdftoppm -cropbox -r $DPI -png "$CORPUS/\$f" "\$out/\$n/p" >/dev/null 2>&1 || true ;;
    esac
done < "$LIST"
SCRIPT
chmod +x "$WORK/run.sh"
COMMANDS=(-n pagelight "$PIN $WORK/run.sh pagelight")
for entry in "${ALSO[@]}"; do
    COMMANDS+=(-n "${entry%%=*}" "$PIN $WORK/run.sh cli=${entry#*=}")
done
COMMANDS+=(-n mutool "$PIN $WORK/run.sh mutool")
[ "$POPPLER" = 1 ] && COMMANDS+=(-n pdftoppm "$PIN $WORK/run.sh pdftoppm")
hyperfine --runs "$RUNS" --export-markdown "$WORK/result.md" "${COMMANDS[@]}"
cat "$WORK/result.md"
