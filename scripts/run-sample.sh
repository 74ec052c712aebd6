#!/usr/bin/env bash
# Installs what is missing, builds the release preset and runs the main job on the bundled sample.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target pagelight-cli
OUT=build/sample-output
rm -rf "$OUT"
mkdir -p "$OUT"
build/release/app/cli/pagelight-cli convert samples/sample.pdf -o "$OUT" -f png -r 96
echo "Images written to $OUT/sample:"
ls -l "$OUT/sample"
