#!/usr/bin/env bash
# Takes the desktop program's pictures for the README under a virtual X server: three files
# dropped on the list (one encrypted), thumbnails, the page-range and options dialogs, the
# progress window and the closing question. Needs a dev build and xvfb-run
# (scripts/install-deps.sh --compare).
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --build --preset dev -j 2 --target pagelight-screenshot
xvfb-run -a -s "-screen 0 1280x900x24" build/dev/tests/gui/pagelight-screenshot docs/screenshots
