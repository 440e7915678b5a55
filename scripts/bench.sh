#!/usr/bin/env bash
# Builds the ci preset, benchmarks included, and runs every benchmark: each Google Benchmark binary
# (bench_*) under build/ci/bench/, then every bench/*/run.sh with the build directory as its
# argument. A run.sh that exits 77 was skipped (say, not root). Ends non-zero if any failed.
# Environment: JOBS (build jobs, 2), BENCH_ARGS (extra options for the Google Benchmark binaries).
set -uo pipefail
cd "$(dirname "$0")/.."
build=build/ci

bash scripts/setup.sh || exit 1
cmake --preset ci >/dev/null || exit 1
cmake --build --preset ci -j "${JOBS:-2}" || exit 1

failed=()
skipped=()
echo "load average $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
while IFS= read -r -d '' binary; do
  echo "== $binary"
  # shellcheck disable=SC2086
  "$binary" ${BENCH_ARGS:-} || failed+=("$binary")
done < <(find "$build/bench" -type f -name 'bench_*' -perm -u+x -not -path '*/CMakeFiles/*' -print0 | sort -z)

for script in bench/*/run.sh; do
  [[ -f $script ]] || continue
  echo "== $script"
  bash "$script" "$build"
  case $? in
    0) ;;
    77) skipped+=("$script") ;;
    *) failed+=("$script") ;;
  esac
done

((${#skipped[@]})) && echo "skipped: ${skipped[*]}"
if ((${#failed[@]})); then
  echo "failed: ${failed[*]}"
  exit 1
fi
echo "all benchmarks ran"
