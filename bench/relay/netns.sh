#!/usr/bin/env bash
# The whole relay as the product runs it, between two network namespaces made here and joined by
# three veth links: app (load generator) -> relay client -> 3 paths -> relay server -> echo backend
# and back. Beside it, in the same run, the same traffic straight over one veth and through two
# plain batched forwarders (the machine's limit for a UDP hop). Prints a table of round-trip times,
# loss and CPU time per datagram (utime+stime from /proc/<pid>/stat around each phase), then the
# relay server's resident memory with 5000 live sessions, a run with one path's link down, and a
# burst of new session ids: what creating one costs, and what the burst costs a live session.
#
# usage: netns.sh PROGRAMS_ENV     (the programs.env that the build writes beside velmor-loadgen)
# Settings from the environment: SECONDS_PER_RUN (5), LOW_RATE (10000), HIGH_RATE (20000),
# SIZE (100), SESSIONS (5000).
# Needs root and iproute2. Everything it starts and every namespace it makes is removed on exit,
# on failure and on interrupt.
set -euo pipefail

programs=${1:?usage: netns.sh PROGRAMS_ENV}
# shellcheck source=/dev/null
source "$programs"

secs=${SECONDS_PER_RUN:-5}
low=${LOW_RATE:-10000}
high=${HIGH_RATE:-20000}
size=${SIZE:-100}
sessions=${SESSIONS:-5000}

if [[ $(id -u) -ne 0 ]] || ! command -v ip >/dev/null; then
  echo "netns.sh: needs root and iproute2 (ip netns); skipped" >&2
  exit 77
fi

ns_prefix=vmb
ns_subnet=10.250
# shellcheck source=netns_lib.sh
source "$(dirname "$0")/netns_lib.sh"

ip netns exec "$nsc" "$VELMOR_MPATH" genkey >"$work/key"
chmod 600 "$work/key"

start echo "$nss" "velmor-udp-echo on" "$VELMOR_UDP_ECHO" -listen 0.0.0.0:8443
start server "$nss" "velmor-mpath server on" "$VELMOR_MPATH" server -listen :9443 -backend 127.0.0.1:8443 \
  -keyfile "$work/key"
start client3 "$nsc" "client on" "$VELMOR_MPATH" client -local 127.0.0.1:40000 \
  -paths "$(server_ip 1):9443,$(server_ip 2):9443,$(server_ip 3):9443" -keyfile "$work/key"
start client1 "$nsc" "client on" "$VELMOR_MPATH" client -local 127.0.0.1:40001 -paths "$(server_ip 1):9443" \
  -keyfile "$work/key"
start pfserver "$nss" "velmor-plain-forwarder on" "$VELMOR_PLAIN_FORWARDER" -listen 0.0.0.0:9444 -to 127.0.0.1:8443
start pfclient "$nsc" "velmor-plain-forwarder on" "$VELMOR_PLAIN_FORWARDER" -listen 127.0.0.1:40002 \
  -to "$(server_ip 1):9444"

# Every socket of the namespace that dropped datagrams: its addresses and its drop count.
socket_drops() {
  ip netns exec "$1" ss -uanm | awk -v ns="$2" '
    /^(UNCONN|ESTAB)/ { where = $4 " <- " $5 }
    /skmem/ { if (match($0, /,d[0-9]+\)/)) { d = substr($0, RSTART + 2, RLENGTH - 3); if (d > 0) print "  " ns ": " where ": " d } }'
}
ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
tick_us=$((1000000 / $(getconf CLK_TCK)))

# loadgen ARGS...: runs the load generator in the client namespace, its figures to loadgen.out.
loadgen() { run_bg loadgen "$nsc" "$VELMOR_LOADGEN" "$@"; }
per_dgram() { awk -v t="$1" -v u="$tick_us" -v n="$2" 'BEGIN { if (t == "-") print "-"; else printf "%.1f", t * u / n }'; }

rows=()
# phase LABEL TARGET RATE NEAR_PID FAR_PID: one load-generator run, with the CPU used meanwhile by
# the near (client-side) and far (server-side) processes.
phase() {
  local label=$1 target=$2 rate=$3 near=$4 far=$5
  local n0=- f0=- n1=- f1=-
  local dc0 ds0
  dc0=$(rcvbuf_errors "$nsc")
  ds0=$(rcvbuf_errors "$nss")
  [[ $near != - ]] && n0=$(ticks "$near")
  [[ $far != - ]] && f0=$(ticks "$far")
  loadgen rtt -to "$target" -rate "$rate" -size "$size" -seconds "$secs" -drain 0.5
  local out
  out=$(cat "$work/loadgen.out")
  [[ $near != - ]] && n1=$(ticks "$near")
  [[ $far != - ]] && f1=$(ticks "$far")
  local drops
  drops="$(($(rcvbuf_errors "$nsc") - dc0))/$(($(rcvbuf_errors "$nss") - ds0))"
  local sent nc=- fc=-
  sent=$(field "$out" sent)
  [[ $near != - ]] && nc=$(per_dgram $((n1 - n0)) "$sent")
  [[ $far != - ]] && fc=$(per_dgram $((f1 - f0)) "$sent")
  local sum=-
  [[ $near != - ]] && sum=$(per_dgram $((n1 - n0 + f1 - f0)) "$sent")
  rows+=("$(printf '| %-22s | %6s | %7s | %7s | %9s | %7s | %7s | %8s | %8s | %9s | %9s | %9s |' \
    "$label" "$rate" "$sent" "$(field "$out" loss_pct)" "$drops" "$(field "$out" p50_us)" \
    "$(field "$out" p99_us)" "$(field "$out" p999_us)" "$(field "$out" max_us)" "$nc" "$fc" "$sum")")
}

direct=$(server_ip 1):8443
# Warm-up: neighbour resolution on every link, sessions created, caches hot.
for t in "$direct" 127.0.0.1:40000 127.0.0.1:40001 127.0.0.1:40002; do
  loadgen rtt -to "$t" -rate 2000 -size "$size" -seconds 0.5 -drain 0.2
done

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
phase "direct, one veth" "$direct" "$low" - -
phase "plain forwarders" 127.0.0.1:40002 "$low" "$pid_pfclient" "$pid_pfserver"
phase "relay, 1 path" 127.0.0.1:40001 "$low" "$pid_client1" "$pid_server"
phase "relay, 3 paths" 127.0.0.1:40000 "$low" "$pid_client3" "$pid_server"
phase "direct, one veth" "$direct" "$high" - -
phase "plain forwarders" 127.0.0.1:40002 "$high" "$pid_pfclient" "$pid_pfserver"
phase "relay, 1 path" 127.0.0.1:40001 "$high" "$pid_client1" "$pid_server"
phase "relay, 3 paths" 127.0.0.1:40000 "$high" "$pid_client3" "$pid_server"

# One path's client-side link down (no carrier on either end); the other two carry everything.
ip -n "$nsc" link set vc2 down
phase "relay, 3 paths, 1 down" 127.0.0.1:40000 "$low" "$pid_client3" "$pid_server"
ip -n "$nsc" link set vc2 up
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# Resident memory of a fresh server with the given number of live sessions.
start memserver "$nss" "velmor-mpath server on" "$VELMOR_MPATH" server -listen :9445 -backend 127.0.0.1:8443 \
  -keyfile "$work/key"
rss() { awk '$1 == "VmRSS:" { print $2 }' "/proc/$1/status"; }
rss0=$(rss "$pid_memserver")
# Paced so that the echo's default-sized receive buffer keeps up with 5000 new backend ports.
loadgen sessions -to "$(server_ip 1):9445" -keyfile "$work/key" -sessions "$sessions" -rounds 2 \
  -rate 5000 -size "$size"
mem_out=$(cat "$work/loadgen.out")
rss1=$(rss "$pid_memserver")
fds=$(ls "/proc/$pid_memserver/fd" | wc -l)

# A burst of new session ids at full speed. First on a fresh server with nothing else to do: its
# CPU time over the burst divided by the sessions is what creating one costs. Then on another fresh
# server while one live session carries paced traffic: what the burst costs that session.
start burstserver "$nss" "velmor-mpath server on" "$VELMOR_MPATH" server -listen :9446 -backend 127.0.0.1:8443 \
  -keyfile "$work/key"
b0=$(ticks "$pid_burstserver")
loadgen sessions -to "$(server_ip 1):9446" -keyfile "$work/key" -sessions "$sessions" -rounds 1 -rate 10000000 \
  -size "$size"
burst_out=$(cat "$work/loadgen.out")
b1=$(ticks "$pid_burstserver")
create_us=$(per_dgram $((b1 - b0)) "$sessions")

start liveserver "$nss" "velmor-mpath server on" "$VELMOR_MPATH" server -listen :9447 -backend 127.0.0.1:8443 \
  -keyfile "$work/key"
start clientlive "$nsc" "client on" "$VELMOR_MPATH" client -local 127.0.0.1:40003 -paths "$(server_ip 1):9447" \
  -keyfile "$work/key"
loadgen rtt -to 127.0.0.1:40003 -rate 2000 -size "$size" -seconds 0.5 -drain 0.2  # the live session exists
bg_start live "$nsc" "$VELMOR_LOADGEN" rtt -to 127.0.0.1:40003 -rate "$low" -size "$size" -seconds 2 -drain 0.5
sleep 0.5
loadgen sessions -to "$(server_ip 1):9447" -keyfile "$work/key" -sessions "$sessions" -rounds 1 -rate 10000000 \
  -size "$size"
live_burst_out=$(cat "$work/loadgen.out")
bg_wait live
live_out=$(cat "$work/live.out")

echo
echo "velmor-mpath between two network namespaces, 3 veth links; $size-byte datagrams, $secs s per run"
echo "CPU columns: utime+stime of that process over the run divided by the datagrams sent (each one"
echo "passes the process twice, out and back); resolution $tick_us us of CPU over the whole run."
echo "A veth hands a packet to the peer's stack in the sender's context, so part of each side's figure"
echo "is its peer's receive work; the sum of both sides is the robust figure."
echo "drops c/s: datagrams dropped for a full receive buffer in the client / server namespace."
echo "load average before $load_before, after $load_after ($(nproc) cores)"
echo
printf '| %-22s | %6s | %7s | %7s | %9s | %7s | %7s | %8s | %8s | %9s | %9s | %9s |\n' \
  run rate/s sent "loss %" "drops c/s" "p50 us" "p99 us" "p99.9 us" "max us" "client us" "server us" "both us"
echo "|------------------------|--------|---------|---------|-----------|---------|---------|----------|----------|-----------|-----------|-----------|"
printf '%s\n' "${rows[@]}"
echo
drop_lines=$(socket_drops "$nsc" client; socket_drops "$nss" server)
if [[ -n $drop_lines ]]; then
  echo
  echo "sockets that dropped datagrams over the whole run (local <- peer: count):"
  echo "$drop_lines"
fi
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
echo "relay server memory: VmRSS $(mib "$rss0") MiB at start, $(mib "$rss1") MiB with $sessions sessions" \
  "($fds open descriptors; load generator: $mem_out)"
echo "burst of $sessions new session ids on a fresh server: $create_us us of server CPU per session created" \
  "(load generator: $burst_out)"
echo "the same burst while one live session carries $low datagrams/s for 2 s: live session" \
  "sent=$(field "$live_out" sent) lost=$(field "$live_out" lost) p99_us=$(field "$live_out" p99_us)" \
  "max_us=$(field "$live_out" max_us) (load generator: $live_burst_out)"
