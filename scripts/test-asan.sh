#!/usr/bin/env bash
# Builds the engine tests and fuzz replays under ASan+UBSan and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset asan >/dev/null
targets=$(cmake --build --preset asan --target help | sed -n 's/^\(vintrel_[a-z]*_tests\|fuzz_[a-z0-9_]*\): .*/\1/p' | sort -u)
cmake --build --preset asan -j 2 --target $targets
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --preset asan -R '^(fuzz_replay_|[A-Z])' --exclude-regex '^App'
