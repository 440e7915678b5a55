#!/usr/bin/env bash
# The relay's whole-program benchmarks. usage: bench/relay/run.sh [BUILD_DIR]  (default build/ci)
# netns.sh: one relay client and server against direct traffic and plain forwarders; capacity.sh:
# how many live sessions the server carries per thread count (their settings: the scripts' heads).
# The kernels (bench_relay_tag) are run by scripts/bench.sh with the other Google Benchmark binaries.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build/ci}
programs=$build/bench/relay/programs.env
if [[ ! -f $programs ]]; then
  echo "run.sh: $programs not found; build the bench targets first (cmake --build --preset ci)" >&2
  exit 1
fi
bash "$here/netns.sh" "$programs"
exec bash "$here/capacity.sh" "$programs"
