#!/usr/bin/env bash
# How many live sessions one relay server carries. Two network namespaces made here, joined by three
# veth links: in one, velmor-session-load plays that many relay clients, each sending RATE datagrams
# of SIZE bytes a second as one sealed copy per link; in the other, the relay server (a fresh one
# for every run) passes them to a fast echo and sends each answer back over the session's three
# paths. For each server thread count and each session count: loss, round-trip percentiles of the
# first copy, and the CPU of the server, the echo and the generator over the measured seconds (in %
# of one core), then the largest session count that kept loss under 0.1 % and p99 under 5 ms.
#
# usage: capacity.sh PROGRAMS_ENV     (the programs.env that the build writes beside the programs)
# Settings from the environment:
#   THREADS         server thread counts to run, "-" for none given (default "1 2 4 8 <cores>")
#   SESSION_COUNTS  live sessions per run (default "250 500 750 1000 1500 2000 2500 3000 4000 5000")
#   SECONDS_PER_RUN measured seconds per run (10), WARMUP seconds before them (3)
#   RATE (64), SIZE (100), ECHO_THREADS (2)
#   SESSIONS_PER_LOADGEN_THREAD (400) and LOADGEN_THREADS (8, the most): the generator's threads
#   STOP_AFTER      runs in a row over the limits (or late) after which a thread count's larger
#                   counts are skipped (2)
#   TRIES           attempts at a run whose generator falls behind its schedule (3)
#   SERVER_PROGRAM  another velmor-mpath to measure as the server (another build, say)
# Needs root and iproute2. Everything it starts and every namespace it makes is removed on exit,
# on failure and on interrupt.
set -euo pipefail

programs=${1:?usage: capacity.sh PROGRAMS_ENV}
# shellcheck source=/dev/null
source "$programs"

server_program=${SERVER_PROGRAM:-$VELMOR_MPATH}
cores=$(nproc)
threads_list=${THREADS:-"1 2 4 8 $cores"}
counts=${SESSION_COUNTS:-"250 500 750 1000 1500 2000 2500 3000 4000 5000"}
secs=${SECONDS_PER_RUN:-10}
warmup=${WARMUP:-3}
rate=${RATE:-64}
size=${SIZE:-100}
per_gen_thread=${SESSIONS_PER_LOADGEN_THREAD:-400}
max_gen_threads=${LOADGEN_THREADS:-8}
echo_threads=${ECHO_THREADS:-2}
stop_after=${STOP_AFTER:-2}
tries=${TRIES:-3}
max_behind_us=5000
max_loss=0.1
max_p99_us=5000

if [[ $(id -u) -ne 0 ]] || ! command -v ip >/dev/null; then
  echo "capacity.sh: needs root and iproute2 (ip netns); skipped" >&2
  exit 77
fi

# Inside the family that the load generators accept (vmb-*), apart from netns.sh's own names.
ns_prefix=vmb-cap
ns_subnet=10.251
# shellcheck source=netns_lib.sh
source "$(dirname "$0")/netns_lib.sh"
paths="$(server_ip 1):9443,$(server_ip 2):9443,$(server_ip 3):9443"

ip netns exec "$nsc" "$VELMOR_MPATH" genkey >"$work/key"
chmod 600 "$work/key"
start echo "$nss" "velmor-fast-echo on" "$VELMOR_FAST_ECHO" -listen 127.0.0.1:8443 -threads "$echo_threads"

# run_once THREADS SESSIONS: one run against a fresh server; its figures in out, drops in drops.
run_once() {
  local t=$1 n=$2
  local thread_args=()
  [[ $t != - ]] && thread_args=(-threads "$t")
  start server "$nss" "velmor-mpath server on" "$server_program" server -listen :9443 -backend 127.0.0.1:8443 \
    -keyfile "$work/key" "${thread_args[@]}"
  local dc0 ds0
  dc0=$(rcvbuf_errors "$nsc")
  ds0=$(rcvbuf_errors "$nss")
  # Each generator thread polls while it has sends due, so it is given enough sessions to be busy.
  local gen_threads=$(((n + per_gen_thread - 1) / per_gen_thread))
  ((gen_threads > max_gen_threads)) && gen_threads=$max_gen_threads
  run_bg load "$nsc" "$VELMOR_SESSION_LOAD" -paths "$paths" -keyfile "$work/key" -sessions "$n" -rate "$rate" \
    -size "$size" -threads "$gen_threads" -warmup "$warmup" -seconds "$secs" -drain 1 \
    -watch "server=$pid_server,echo=$pid_echo"
  drops="$(($(rcvbuf_errors "$nsc") - dc0))/$(($(rcvbuf_errors "$nss") - ds0))"
  stop server
  out=$(cat "$work/load.out")
}

rows=()
summary=()
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for t in $threads_list; do
  best=none
  fails=0
  for n in $counts; do
    if ((fails >= stop_after)); then
      rows+=("$(printf '| %7s | %8s | %s |' "$t" "$n" "skipped after $stop_after runs in a row over the limits or late")")
      continue
    fi
    # A generator that could not keep to its schedule (the machine busy with other work) sent
    # bursts instead of the load asked for: such a run says nothing, and is made again.
    for ((try = 1; try <= tries; try++)); do
      run_once "$t" "$n"
      behind=$(field "$out" behind_max_us)
      awk -v b="$behind" -v m="$max_behind_us" 'BEGIN { exit !(b <= m) }' && break
    done
    loss=$(field "$out" loss_pct)
    p99=$(field "$out" p99_us)
    if ! awk -v b="$behind" -v m="$max_behind_us" 'BEGIN { exit !(b <= m) }'; then
      # No verdict on the server, but no reason to go on to larger counts either.
      fails=$((fails + 1))
      verdict=late
    elif awk -v l="$loss" -v p="$p99" -v ml="$max_loss" -v mp="$max_p99_us" 'BEGIN { exit !(l < ml && p < mp) }'; then
      best=$n
      fails=0
      verdict=ok
    else
      fails=$((fails + 1))
      verdict=over
    fi
    behind_ms=$(awk -v b="$behind" 'BEGIN { printf "%.1f", b / 1000 }')
    rows+=("$(printf '| %7s | %8s | %8s | %7s | %7s | %7s | %8s | %8s | %6s | %6s | %7s | %9s | %10s | %6s | %5s | %4s |' \
      "$t" "$n" "$(field "$out" sent)" "$loss" "$(field "$out" p50_us)" "$p99" "$(field "$out" p999_us)" \
      "$(field "$out" max_us)" "$(field "$out" cpu_server_pct)" "$(field "$out" cpu_echo_pct)" \
      "$(field "$out" cpu_loadgen_pct)" "$behind_ms" "$drops" "$(field "$out" copies)" \
      "$(cut -d' ' -f1 /proc/loadavg)" "$verdict")")
    echo "${rows[-1]}" >&2
  done
  summary+=("threads $t: $best")
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

echo
echo "velmor-mpath server capacity: sessions of $rate datagrams/s of $size bytes, each sent as one copy over"
echo "each of 3 veth links, answered by an echo and returned over all 3 paths; $warmup s warm-up, then"
echo "$secs s measured per run, a fresh server per run. Round trips are of each datagram's first copy."
echo "CPU in % of one core over the measured seconds (utime+stime from /proc); a veth hands a packet to"
echo "the peer's stack in the sender's context, so part of each figure is its peer's receive work."
echo "The generator's threads ($per_gen_thread sessions each, $max_gen_threads at most) poll while sends are due, so"
echo "that the server's answers do not pay for waking them; its CPU is therefore near 100 % per thread."
echo "behind: how late the generator's latest send left against its schedule; over $((max_behind_us / 1000)) ms the run is"
echo "made again (up to $tries times) and, if it stays late, marked 'late': no verdict on the server."
echo "load: the machine's 1-minute load average after the run."
echo "drops c/s: datagrams dropped for a full receive buffer in the client / server namespace."
echo "threads '-': the server started without -threads."
echo "settings: THREADS=\"$threads_list\" SESSION_COUNTS=\"$counts\" SECONDS_PER_RUN=$secs WARMUP=$warmup RATE=$rate" \
  "SIZE=$size ECHO_THREADS=$echo_threads SESSIONS_PER_LOADGEN_THREAD=$per_gen_thread LOADGEN_THREADS=$max_gen_threads" \
  "STOP_AFTER=$stop_after TRIES=$tries${SERVER_PROGRAM:+ SERVER_PROGRAM=$(basename "$SERVER_PROGRAM")}"
echo "load average before $load_before, after $load_after ($cores cores, shared: CPU figures are noisy)"
echo
printf '| %7s | %8s | %8s | %7s | %7s | %7s | %8s | %8s | %6s | %6s | %7s | %9s | %10s | %6s | %5s | %4s |\n' \
  threads sessions sent "loss %" "p50 us" "p99 us" "p99.9 us" "max us" server echo loadgen "behind ms" \
  "drops c/s" copies load ok
echo "|---------|----------|----------|---------|---------|---------|----------|----------|--------|--------|---------|-----------|------------|--------|-------|------|"
printf '%s\n' "${rows[@]}"
echo
echo "largest session count with loss under $max_loss % and p99 under $((max_p99_us / 1000)) ms:"
printf '  %s\n' "${summary[@]}"
