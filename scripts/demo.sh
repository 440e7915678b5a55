#!/usr/bin/env bash
# Loopback demo of the multipath relay: a UDP echo behind a relay server, a relay client with three
# simulated paths (one losing every datagram, one lossy and slow, one clean), and a few datagrams
# sent through the client's local port with their round-trip times.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset ci >/dev/null
cmake --build --preset ci -j2 --target velmor-mpath velmor-udp-echo velmor-lossy-forwarder >/dev/null

bin=build/ci
mpath=$bin/relay/velmor-mpath
echo_bin=$bin/tests/fixtures/udp/velmor-udp-echo
forwarder=$bin/tests/fixtures/udp/velmor-lossy-forwarder

work=$(mktemp -d)
chmod 700 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
# An interrupt ends the script (and so runs cleanup once) instead of going on to the next step.
trap 'exit 130' INT
trap 'exit 143' TERM

# start NAME PROGRAM ARGS...: runs it in the background (in this shell, so cleanup knows it) and
# waits for its ready line; sets line to it and addr to the address after "on".
line='' addr=''
start() {
  local name=$1
  shift
  "$@" >"$work/$name.out" 2>"$work/$name.err" &
  pids+=($!)
  for _ in $(seq 100); do
    if (($(wc -l <"$work/$name.out") > 0)); then
      line=$(head -n 1 "$work/$name.out")
      addr=$(sed -E 's/.* on ([^ ]+).*/\1/' <<<"$line")
      return 0
    fi
    sleep 0.05
  done
  echo "demo: $name did not start: $(cat "$work/$name.err")" >&2
  exit 1
}

(umask 077 && "$mpath" genkey >"$work/mpath.key")
echo "key: made with genkey into an owner-only file ($(stat -c %a "$work/mpath.key"))"

start echo "$echo_bin" -listen 127.0.0.1:0
echo_addr=$addr
echo "echo:      $echo_addr"
start server "$mpath" server -listen 127.0.0.1:0 -backend "$echo_addr" -keyfile "$work/mpath.key"
echo "server:    $line"
server_addr=$addr

start path1 "$forwarder" -to "$server_addr" -drop 1.0 -delay 0
dead=$addr
start path2 "$forwarder" -to "$server_addr" -drop 0.3 -delay 40 -seed 7
slow=$addr
start path3 "$forwarder" -to "$server_addr" -drop 0.0 -delay 5
fast=$addr
echo "path 1:    $dead (drops every datagram)"
echo "path 2:    $slow (30% loss, 40 ms each way)"
echo "path 3:    $fast (no loss, 5 ms each way)"

start client "$mpath" client -local 127.0.0.1:0 -paths "$dead,$slow,$fast" -keyfile "$work/mpath.key"
echo "client:    $line"
client_addr=$addr

echo "sending 5 datagrams through $client_addr:"
"$echo_bin" ping -to "$client_addr" -count 5 -interval 100 -timeout 1000
