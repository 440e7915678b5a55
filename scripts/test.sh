#!/usr/bin/env bash
# Installs what is missing, builds the CI preset and runs every test. Arguments go to ctest
# (CI passes --repeat until-fail:3).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs"
ctest --preset ci -j "$jobs" "$@"
