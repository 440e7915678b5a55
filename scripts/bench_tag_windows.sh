#!/usr/bin/env bash
# The tag kernels of both builds in one run: the Linux build (OpenSSL) natively and the Windows
# build (CNG) under Wine, nanoseconds per tag and the Windows/Linux ratio. Wine adds its own cost,
# so the ratio bounds CNG's from above rather than measuring it.
# Usage: scripts/bench_tag_windows.sh [seconds per kernel, default 2]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-2}
bash scripts/setup.sh
cmake --preset ci >/dev/null
cmake --build --preset ci -j 2 --target velmor-tag-timing
cmake --preset windows >/dev/null
cmake --build --preset windows -j 2 --target velmor-tag-timing

export WINEPREFIX=$PWD/build/windows/wine
wineserver=/usr/lib/wine/wineserver
[[ -x $wineserver ]] || wineserver=$(command -v wineserver)
trap '"$wineserver" -k 2>/dev/null || true' EXIT

echo "load average $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
linux=$(build/ci/bench/relay/velmor-tag-timing "$seconds")
windows=$(cmake/toolchains/wine-run.sh "$WINEPREFIX" build/windows/bench/relay/velmor-tag-timing.exe "$seconds" | tr -d '\r')
printf '%-10s %14s %20s %8s\n' kernel "OpenSSL (ns)" "CNG under Wine (ns)" ratio
join <(sort <<<"$linux") <(sort <<<"$windows") |
  awk '{ printf "%-10s %14.1f %20.1f %8.2f\n", $1, $2, $4, $4 / $2 }' | sort -t/ -k2,2n -k1,1r
