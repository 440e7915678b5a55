#!/usr/bin/env bash
# Quick route test (5 servers, concurrency 8) against loopback listeners: wall time ("Time") and the
# event loop's CPU time ("CPU") per test, median of 5 runs.
# Usage: bench/route/run.sh [build-dir] [benchmark options...]   (build dir defaults to build/release)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-${BUILD_DIR:-build/release}}
shift $(( $# > 0 ? 1 : 0 ))
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  preset=$(basename "$build")
  cmake --preset "$preset" >/dev/null
fi
cmake --build "$build" -j 2 --target bench_route >/dev/null
exec "$build/bench/route/bench_route" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"
