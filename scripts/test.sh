#!/usr/bin/env bash
# Installs what is missing, builds the dev preset (warnings as errors) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev -j 2
ctest --preset dev
