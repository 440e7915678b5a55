#!/usr/bin/env bash
# How many live sessions one relay server carries, held against the floor of this machine in the
# same run. Two network namespaces made here, joined by three veth links: in one,
# velmor-session-load plays that many relay clients, each sending RATE datagrams of SIZE bytes a
# second as one copy per link; in the other, a fresh server for every run passes them to a fast
# echo and sends each answer back over the session's three paths. The servers measured side by
# side: the relay (velmor-mpath server), and velmor-floor-server, the same work on the same sockets
# with the same steering and nothing else, reading its backends one datagram at a time
# (floor-recvfrom) or in batches answered by one sendmmsg a wake (floor-batch).
#
# For each server thread count: first every server at a fixed load (PROFILE_SESSIONS): its CPU per
# datagram, and its system calls per datagram counted by perf over a short window of a run of its
# own. Then the limit: a run passes with loss under 0.1 % and p99 under 5 ms; a count passes when
# most of its runs pass (RUNS of them, and one more when they are split evenly: on a shared
# machine one run in a few meets a stall of tens of milliseconds that is none of the server's
# doing). The count goes up by STEP from START until a count fails, then is
# bisected between the last that passed and the first that failed down to RESOLUTION; the limit is
# that range. Runs are interleaved: each round runs every server once at its own next count, the
# order reversed every other round, so the machine's other work falls on all of them alike.
# The server, the echo and the generator each run on cores of their own (taskset) at a real-time
# priority, and those cores' softirq threads just above it for the whole run (their policy is put
# back on exit), so that other work on the machine (builds, say) waits for them rather than they
# for it: the network stack hands packets it cannot finish at once to those threads, and a thread
# left at the normal priority, or at the server's, then waits behind the builds or behind the
# server itself for tens of milliseconds. None of the three polls (the generator sleeps between its sends). The CPU of each
# is printed per run, with how many cores the whole machine was busy on meanwhile.
#
# usage: capacity.sh PROGRAMS_ENV     (the programs.env that the build writes beside the programs)
# Settings from the environment (counts of sessions are per server thread, times the thread count):
#   THREADS          server thread counts to run (default "1")
#   SERVERS          servers to measure, in order (default "relay floor-recvfrom floor-batch"); the
#                    ratios are to floor-batch, or to the last floor listed
#   START (300), STEP (150), RESOLUTION (25), MAX_SESSIONS (5000, the relay's limit, not scaled)
#   RUNS             runs per count and per fixed-load figure (2)
#   PROFILE_SESSIONS the fixed load (300); SYSCALL_SECONDS the window counted by perf (3)
#   SECONDS_PER_RUN  measured seconds per run (6), WARMUP seconds before them (2)
#   RATE (64), SIZE (100), ECHO_THREADS (2)
#   SESSIONS_PER_LOADGEN_THREAD (200) and LOADGEN_THREADS (8, the most): the generator's threads
#   CPUS             the cores to use, as a taskset list (default: every core this script may use,
#                    the highest first, as the first cores take most of the machine's interrupts);
#                    the server takes the first THREADS of them, the echo the next ECHO_THREADS, the
#                    generator the next LOADGEN_THREADS (fewer if the list is short)
#   PRIORITY         the real-time priority of the three (10, first in, first out; a priority by
#                    nice does not reach past the process's own group of the scheduler), their
#                    cores' softirq threads one above; "" leaves every priority alone
#   TRIES            attempts at a run whose generator falls behind its schedule (3)
#   SERVER_PROGRAM   another velmor-mpath to measure as the relay (another build, say)
# The default grid at one thread takes about 15 minutes. Needs root and iproute2; perf for the
# system calls (without it that column is empty). Everything it starts and every namespace it
# makes is removed on exit, on failure and on interrupt.
set -euo pipefail

programs=${1:?usage: capacity.sh PROGRAMS_ENV}
# shellcheck source=/dev/null
source "$programs"

relay_program=${SERVER_PROGRAM:-$VELMOR_MPATH}
threads_list=${THREADS:-1}
servers=${SERVERS:-"relay floor-recvfrom floor-batch"}
start_count=${START:-300}
step=${STEP:-150}
resolution=${RESOLUTION:-25}
max_sessions=${MAX_SESSIONS:-5000}
runs=${RUNS:-2}
profile_sessions=${PROFILE_SESSIONS:-300}
syscall_secs=${SYSCALL_SECONDS:-3}
secs=${SECONDS_PER_RUN:-6}
warmup=${WARMUP:-2}
rate=${RATE:-64}
size=${SIZE:-100}
per_gen_thread=${SESSIONS_PER_LOADGEN_THREAD:-200}
max_gen_threads=${LOADGEN_THREADS:-8}
echo_threads=${ECHO_THREADS:-2}
priority=${PRIORITY-10}
tries=${TRIES:-3}
max_behind_us=5000
max_loss=0.1
max_p99_us=5000

if [[ $(id -u) -ne 0 ]] || ! command -v ip >/dev/null; then
  echo "capacity.sh: needs root and iproute2 (ip netns); skipped" >&2
  exit 77
fi
floor=
for s in $servers; do
  case $s in
    relay) ;;
    floor-recvfrom | floor-batch) floor=$s ;;
    *) echo "capacity.sh: unknown server '$s' in SERVERS" >&2; exit 2 ;;
  esac
done
if [[ " $servers " == *" floor-batch "* ]]; then floor="floor-batch"; fi

# The cores, one a line, from a taskset list such as "1-4,7".
expand_cpus() {
  tr ',' '\n' <<<"$1" | awk -F- '{ hi = NF > 1 ? $2 : $1; for (c = $1; c <= hi; c++) print c }'
}
if [[ -n ${CPUS:-} ]]; then
  mapfile -t cpus < <(expand_cpus "$CPUS")
else
  mapfile -t cpus < <(expand_cpus "$(taskset -pc $$ | awk '{ print $NF }')" | sort -rn)
fi
# cpu_range FROM COUNT: that slice of the cores as a taskset list.
cpu_range() { local IFS=,; echo "${cpus[*]:$1:$2}"; }
perf_ok=0
command -v perf >/dev/null && perf stat -e raw_syscalls:sys_enter -- true >/dev/null 2>&1 && perf_ok=1

# Inside the family that the load generators accept (vmb-*), apart from netns.sh's own names.
ns_prefix=vmb-cap
ns_subnet=10.251
# shellcheck source=netns_lib.sh
source "$(dirname "$0")/netns_lib.sh"
paths="$(server_ip 1):9443,$(server_ip 2):9443,$(server_ip 3):9443"

ip netns exec "$nsc" "$VELMOR_MPATH" genkey >"$work/key"
chmod 600 "$work/key"

# pin_to CORES: sets pin to the words that run a command on those cores at the benchmark's priority.
pin_to() {
  pin=(taskset -c "$1")
  if [[ -n $priority ]]; then pin=(chrt -f "$priority" "${pin[@]}"); fi
}

# The softirq threads of the cores in use just above the benchmark's priority, so that they take
# over from a busy server at once, as softirqs do at the normal priority (on the server's core they
# deliver its answers); bench_cleanup puts back what they had.
softirq_saved=()
raise_softirq_threads() {
  [[ -n $priority ]] || return 0
  local c pid
  for c in "${cpus[@]}"; do
    pid=$(pgrep -x "ksoftirqd/$c" || true)
    [[ -n $pid ]] || continue
    softirq_saved+=("$pid $(chrt -p "$pid" | awk -F': ' '/policy/ { p = $2 } /priority/ { q = $2 } END {
      print (p == "SCHED_FIFO" ? "-f" : p == "SCHED_RR" ? "-r" : p == "SCHED_BATCH" ? "-b" : p == "SCHED_IDLE" ? "-i" : "-o"), q }')")
    chrt -f -p "$((priority + 1))" "$pid"
  done
}
bench_cleanup() {
  local entry pid policy prio
  for entry in "${softirq_saved[@]}"; do
    read -r pid policy prio <<<"$entry"
    chrt "$policy" -p "$prio" "$pid" 2>/dev/null || true
  done
}

# Non-idle jiffies of the whole machine, for how busy it was during a run.
busy_jiffies() { awk '$1 == "cpu" { print $2 + $3 + $4 + $7 + $8 }' /proc/stat; }
jiffy_hz=$(getconf CLK_TCK)

# server_command NAME THREADS: how to start that server.
server_command() {
  case $1 in
    relay) echo "$relay_program server -listen :9443 -backend 127.0.0.1:8443 -keyfile $work/key -threads $2" ;;
    # The floor on a socket of both families, as the relay's for a bare port: IPv4 through an
    # IPv6 socket costs the kernel a little more, which is none of the relay's code.
    floor-*) echo "$VELMOR_FLOOR_SERVER -listen [::]:9443 -backend 127.0.0.1:8443 -threads $2 -reads ${1#floor-}" ;;
  esac
}
ready_text() { [[ $1 == relay ]] && echo "velmor-mpath server on" || echo "velmor-floor-server on"; }

# run_once SERVER THREADS SESSIONS [PERF_OUT]: one run against a fresh server; its figures in out,
# drops in drops, the machine's busy cores in busy. With PERF_OUT, perf counts the server's system
# calls over a window in the middle of the measured seconds.
run_once() {
  local srv=$1 t=$2 n=$3 perf_out=${4:-}
  local -a cmd
  read -ra cmd <<<"$(server_command "$srv" "$t")"
  pin_to "$server_cores"
  start server "$nss" "$(ready_text "$srv")" "${pin[@]}" "${cmd[@]}"
  local dc0 ds0 b0 t0
  dc0=$(rcvbuf_errors "$nsc")
  ds0=$(rcvbuf_errors "$nss")
  b0=$(busy_jiffies)
  t0=$(date +%s.%N)
  local gen_threads=$(((n + per_gen_thread - 1) / per_gen_thread))
  ((gen_threads > gen_cores)) && gen_threads=$gen_cores
  pin_to "$(cpu_range $((t + echo_threads)) "$gen_cores")"
  bg_start load "$nsc" "${pin[@]}" "$VELMOR_SESSION_LOAD" \
    -paths "$paths" -keyfile "$work/key" -sessions "$n" -rate "$rate" -size "$size" -threads "$gen_threads" \
    -warmup "$warmup" -seconds "$secs" -drain 1 -watch "server=$pid_server,echo=$pid_echo"
  if [[ -n $perf_out ]]; then
    # The generator starts sending 0.2 s after it starts; the window sits a second into the
    # measured seconds.
    sleep "$(awk -v w="$warmup" 'BEGIN { print w + 1.2 }')"
    perf stat -x, -p "$pid_server" -e raw_syscalls:sys_enter -e syscalls:sys_enter_recvmmsg \
      -e syscalls:sys_enter_recvfrom -e syscalls:sys_enter_sendmmsg -e syscalls:sys_enter_sendto \
      -e syscalls:sys_enter_sendmsg -e syscalls:sys_enter_epoll_wait -e syscalls:sys_enter_epoll_ctl \
      -o "$perf_out" -- sleep "$syscall_secs" 2>/dev/null || true
  fi
  bg_wait load
  busy=$(awk -v b0="$b0" -v b1="$(busy_jiffies)" -v t0="$t0" -v t1="$(date +%s.%N)" -v hz="$jiffy_hz" \
    'BEGIN { printf "%.1f", (b1 - b0) / hz / (t1 - t0) }')
  drops="$(($(rcvbuf_errors "$nsc") - dc0))/$(($(rcvbuf_errors "$nss") - ds0))"
  stop server
  out=$(cat "$work/load.out")
}

# measure SERVER THREADS SESSIONS: run_once, again while the generator falls behind its schedule (a
# late generator sent bursts instead of the load asked for); sets verdict (ok, over or late) and
# adds the run's row.
rows=()
measure() {
  local srv=$1 t=$2 n=$3 behind
  for ((try = 1; try <= tries; try++)); do
    run_once "$srv" "$t" "$n"
    behind=$(field "$out" behind_max_us)
    awk -v b="$behind" -v m="$max_behind_us" 'BEGIN { exit !(b <= m) }' && break
  done
  local loss p99
  loss=$(field "$out" loss_pct)
  p99=$(field "$out" p99_us)
  if ! awk -v b="$behind" -v m="$max_behind_us" 'BEGIN { exit !(b <= m) }'; then
    verdict=late
  elif awk -v l="$loss" -v p="$p99" -v ml="$max_loss" -v mp="$max_p99_us" 'BEGIN { exit !(l < ml && p < mp) }'; then
    verdict=ok
  else
    verdict=over
  fi
  rows+=("$(printf '| %7s | %-14s | %8s | %8s | %7s | %7s | %7s | %8s | %6s | %6s | %7s | %9s | %10s | %6s | %5s | %4s |' \
    "$t" "$srv" "$n" "$(field "$out" sent)" "$loss" "$(field "$out" p50_us)" "$p99" "$(field "$out" p999_us)" \
    "$(field "$out" cpu_server_pct)" "$(field "$out" cpu_echo_pct)" "$(field "$out" cpu_loadgen_pct)" \
    "$(awk -v b="$behind" 'BEGIN { printf "%.1f", b / 1000 }')" "$drops" "$(field "$out" copies)" "$busy" \
    "$verdict")")
  echo "${rows[-1]}" >&2
}

# median and range of numbers, one a line: "M [LO-HI]".
median_range() {
  sort -g | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    if (NR == 1) printf "%.1f", m; else printf "%.1f [%.1f-%.1f]", m, v[1], v[NR] }'
}
# Each round runs the servers in the other order.
reverse_order() { mapfile -t order < <(printf '%s\n' "${order[@]}" | tac); }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b == 0) print "-"; else printf "%.2f", a / b }'; }

raise_softirq_threads
summary=()
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
others_before=$(ps -eo pcpu=,comm= --sort=-pcpu | head -5 | awk '{ printf "%s%s %s%%", (NR > 1 ? ", " : ""), $2, $1 }')
for t in $threads_list; do
  server_cores=$(cpu_range 0 "$t")
  echo_cores=$(cpu_range "$t" "$echo_threads")
  gen_cores=$((${#cpus[@]} - t - echo_threads))
  ((gen_cores > max_gen_threads)) && gen_cores=$max_gen_threads
  if ((gen_cores < 1)); then
    echo "capacity.sh: $t server threads, $echo_threads echo threads and a generator need more than the ${#cpus[@]} cores given" >&2
    exit 1
  fi
  pin_to "$echo_cores"
  start echo "$nss" "velmor-fast-echo on" "${pin[@]}" "$VELMOR_FAST_ECHO" -listen 127.0.0.1:8443 \
    -threads "$echo_threads"

  # The fixed load: CPU per datagram from RUNS runs, system calls from one more.
  fixed=$((profile_sessions * t))
  declare -A cpu_us=() calls=() call_mix=()
  read -ra order <<<"$servers"
  for ((r = 0; r < runs; r++)); do
    for srv in "${order[@]}"; do
      measure "$srv" "$t" "$fixed"
      cpu_us[$srv]+="$(awk -v c="$(field "$out" cpu_server_pct)" -v n="$fixed" -v r="$rate" \
        'BEGIN { printf "%.2f", c / 100 * 1e6 / (n * r) }') "
    done
    reverse_order
  done
  if ((perf_ok)); then
    for srv in $servers; do
      run_once "$srv" "$t" "$fixed" "$work/perf.out"
      dgrams=$(awk -v n="$fixed" -v r="$rate" -v s="$syscall_secs" 'BEGIN { print n * r * s }')
      calls[$srv]=$(awk -F, -v d="$dgrams" '$3 == "raw_syscalls:sys_enter" { printf "%.2f", $1 / d }' "$work/perf.out")
      call_mix[$srv]=$(awk -F, -v d="$dgrams" '$3 ~ /^syscalls:sys_enter_/ && $1 > 0 {
        sub(/^syscalls:sys_enter_/, "", $3); printf "%s%s %.2f", (n++ ? ", " : ""), $3, $1 / d }' "$work/perf.out")
    done
  fi

  # The limit, by server: lo the largest count that passed, hi the smallest that failed (0: none yet).
  declare -A lo=() hi=() next=()
  active=()
  for srv in $servers; do
    lo[$srv]=0
    hi[$srv]=0
    next[$srv]=$((start_count * t))
    active+=("$srv")
  done
  order=("${active[@]}")
  while ((${#active[@]} > 0)); do
    # RUNS rounds, and one more for a server whose runs are split evenly.
    declare -A good=() bad=()
    for srv in "${active[@]}"; do good[$srv]=0; bad[$srv]=0; done
    for ((r = 0; ; r++)); do
      ran=0
      for srv in "${order[@]}"; do
        ((r < runs || good[$srv] == bad[$srv])) || continue
        measure "$srv" "$t" "${next[$srv]}"
        if [[ $verdict == ok ]]; then good[$srv]=$((good[$srv] + 1)); else bad[$srv]=$((bad[$srv] + 1)); fi
        ran=1
      done
      ((ran)) || break
      reverse_order
    done
    still=()
    for srv in "${active[@]}"; do
      n=${next[$srv]}
      if ((good[$srv] > bad[$srv])); then lo[$srv]=$n; else hi[$srv]=$n; fi
      if ((hi[$srv] == 0)); then
        n=$((lo[$srv] + step * t))
        ((n > max_sessions)) && n=$max_sessions
        ((n == lo[$srv])) && continue  # passed at the most the relay takes
      elif ((hi[$srv] - lo[$srv] <= resolution * t)); then
        continue
      else
        # The middle, on a multiple of 5.
        n=$(((lo[$srv] + hi[$srv]) / 10 * 5))
      fi
      next[$srv]=$n
      still+=("$srv")
    done
    active=("${still[@]}")
    mapfile -t order < <(for srv in "${order[@]}"; do [[ " ${active[*]} " == *" $srv "* ]] && echo "$srv"; done)
  done
  stop echo

  for srv in $servers; do
    range="${lo[$srv]}-${hi[$srv]}"
    ((hi[$srv] == 0)) && range=">= ${lo[$srv]}"
    ((lo[$srv] == 0)) && range="< ${hi[$srv]}"
    share="-"
    if [[ -n $floor && ${hi[$srv]} -gt 0 && ${hi[$floor]} -gt 0 && ${lo[$floor]} -gt 0 ]]; then
      share="$(ratio "${lo[$srv]}" "${lo[$floor]}")-$(ratio "${hi[$srv]}" "${hi[$floor]}")"
    fi
    cpu=$(tr ' ' '\n' <<<"${cpu_us[$srv]}" | grep . | median_range)
    cpu_med=${cpu%% *}
    floor_med=$(tr ' ' '\n' <<<"${cpu_us[${floor:-$srv}]}" | grep . | median_range)
    summary+=("$(printf '| %7s | %-14s | %11s | %13s | %21s | %9s | %8s | %s |' "$t" "$srv" "$range" "$share" \
      "$cpu" "$(ratio "$cpu_med" "${floor_med%% *}")" "${calls[$srv]:--}" "${call_mix[$srv]:--}")")
  done
  unset lo hi next cpu_us calls call_mix good bad
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

echo
echo "Relay server capacity against the floor: sessions of $rate datagrams/s of $size bytes, each sent as one"
echo "copy over each of 3 veth links, answered by an echo and returned over all 3 paths; $warmup s warm-up,"
echo "then $secs s measured per run, a fresh server per run. Round trips are of each datagram's first copy."
echo "CPU in % of one core over the measured seconds (utime+stime from /proc); a veth hands a packet to"
echo "the peer's stack in the sender's context, so part of each figure is its peer's receive work."
echo "Cores: server from ${cpus[0]} (the first THREADS of ${#cpus[@]} given), echo the next $echo_threads, generator the"
echo "next ones (up to $max_gen_threads, one thread per $per_gen_thread sessions); real-time priority ${priority:-none}, their softirq threads one above."
echo "behind: how late the generator's latest send left against its schedule; over $((max_behind_us / 1000)) ms the run is"
echo "made again (up to $tries times) and, if it stays late, marked 'late' (it counts as a failure)."
echo "busy: cores the whole machine was busy on during the run, this benchmark's own work included."
echo "drops c/s: datagrams dropped for a full receive buffer in the client / server namespace."
echo "settings: THREADS=\"$threads_list\" SERVERS=\"$servers\" START=$start_count STEP=$step RESOLUTION=$resolution" \
  "RUNS=$runs PROFILE_SESSIONS=$profile_sessions SECONDS_PER_RUN=$secs WARMUP=$warmup RATE=$rate SIZE=$size" \
  "ECHO_THREADS=$echo_threads SESSIONS_PER_LOADGEN_THREAD=$per_gen_thread LOADGEN_THREADS=$max_gen_threads" \
  "PRIORITY=$priority${SERVER_PROGRAM:+ SERVER_PROGRAM=$(basename "$SERVER_PROGRAM")}"
echo "load average before $load_before, after $load_after ($(nproc) cores); busiest processes before: $others_before"
echo
printf '| %7s | %-14s | %8s | %8s | %7s | %7s | %7s | %8s | %6s | %6s | %7s | %9s | %10s | %6s | %5s | %4s |\n' \
  threads server sessions sent "loss %" "p50 us" "p99 us" "p99.9 us" server echo loadgen "behind ms" \
  "drops c/s" copies busy ok
echo "|---------|----------------|----------|----------|---------|---------|---------|----------|--------|--------|---------|-----------|------------|--------|-------|------|"
printf '%s\n' "${rows[@]}"
echo
echo "Sessions carried: from the largest count most of whose runs ($runs, one more when split) kept loss under"
echo "$max_loss % and p99 under $((max_p99_us / 1000)) ms to the smallest that did not; ratios to ${floor:-no floor} (of the lower and"
echo "of the upper ends)."
echo "CPU per datagram: median [range] of $runs runs at $profile_sessions sessions per server thread, in us of server"
echo "CPU per datagram sent by a session. System calls per datagram: perf over $syscall_secs s of one more run."
echo
printf '| %7s | %-14s | %11s | %13s | %21s | %9s | %8s | %s |\n' threads server sessions "ratio" "us CPU/datagram" \
  "ratio" "calls/dg" "calls by kind per datagram"
echo "|---------|----------------|-------------|---------------|-----------------------|-----------|----------|------|"
printf '%s\n' "${summary[@]}"
