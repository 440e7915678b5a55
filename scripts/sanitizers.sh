#!/usr/bin/env bash
# Builds and runs every test under ASan+UBSan (relay and client core), then the relay's under TSan
# (Qt's own threads are not instrumented, so the client core stays out of TSan). Arguments go to
# ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
for preset in asan tsan; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs" "$@"
done
