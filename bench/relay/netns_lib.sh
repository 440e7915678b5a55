# Sourced by the relay's namespace benchmarks: two network namespaces joined by three veth links,
# programs started in them, and the removal of all of it however the script ends (exit, failure,
# interrupt). Set before sourcing:
#   ns_prefix  the namespaces are $ns_prefix-c-PID and $ns_prefix-s-PID; it must begin with "vmb-"
#              or be "vmb", the names the load generators accept non-loopback targets in
#   ns_subnet  link i joins $ns_subnet.i.1 (client side, vci) and $ns_subnet.i.2 (server side, vsi)
# Gives: nsc, nss, work (a scratch directory), server_ip I, start, stop, bg_start, bg_wait, run_bg,
# rcvbuf_errors, field. A function bench_cleanup, if the script defines one, is called first on exit.
# Needs root and iproute2; the caller checks for them first.

nsc=$ns_prefix-c-$$
nss=$ns_prefix-s-$$
work=$(mktemp -d)
pids=()
declare -A bg_pids=()

stop_pid() {
  kill -TERM "$1" 2>/dev/null || return 0
  for _ in $(seq 40); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.05
  done
  kill -KILL "$1" 2>/dev/null || true
}

netns_cleanup() {
  local rc=$?
  trap - EXIT INT TERM
  # A script's own undoing, before its processes and namespaces go.
  if declare -F bench_cleanup >/dev/null; then bench_cleanup; fi
  for p in "${pids[@]}" "${bg_pids[@]}"; do stop_pid "$p"; done
  wait 2>/dev/null || true
  ip netns del "$nsc" 2>/dev/null || true
  ip netns del "$nss" 2>/dev/null || true
  rm -rf "$work"
  exit "$rc"
}
trap netns_cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Namespaces left by a run that was killed outright: their owner's pid is gone.
for ns in $(ip netns list | awk '{print $1}' | grep -E "^$ns_prefix-[cs]-[0-9]+$" || true); do
  owner=${ns##*-}
  if ! kill -0 "$owner" 2>/dev/null; then
    for p in $(ip netns pids "$ns" 2>/dev/null); do kill -KILL "$p" 2>/dev/null || true; done
    ip netns del "$ns" 2>/dev/null || true
  fi
done

ip netns add "$nsc"
ip netns add "$nss"
ip -n "$nsc" link set lo up
ip -n "$nss" link set lo up
for i in 1 2 3; do
  ip -n "$nsc" link add "vc$i" type veth peer name "vs$i" netns "$nss"
  ip -n "$nsc" addr add "$ns_subnet.$i.1/24" dev "vc$i"
  ip -n "$nss" addr add "$ns_subnet.$i.2/24" dev "vs$i"
  ip -n "$nsc" link set "vc$i" up
  ip -n "$nss" link set "vs$i" up
done
server_ip() { echo "$ns_subnet.$1.2"; }

# start NAME NAMESPACE READY_TEXT COMMAND...: runs it in the namespace and waits for its ready
# line; its pid is then in pid_NAME, its output in $work/NAME.out and .err.
start() {
  local name=$1 ns=$2 ready=$3
  shift 3
  ip netns exec "$ns" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  local pid=$!
  pids+=("$pid")
  for _ in $(seq 200); do
    if grep -q "$ready" "$work/$name.out" 2>/dev/null; then
      eval "pid_$name=$pid"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "$(basename "$0"): $name did not start: $(cat "$work/$name.err")" >&2
  exit 1
}

# stop NAME: stops what start NAME started.
stop() {
  local var=pid_$1
  local pid=${!var}
  stop_pid "$pid"
  wait "$pid" 2>/dev/null || true
  local kept=()
  for p in "${pids[@]}"; do [[ $p != "$pid" ]] && kept+=("$p"); done
  pids=("${kept[@]}")
}

# bg_start NAME NAMESPACE COMMAND...: runs it in the namespace in the background, output in
# $work/NAME.out and .err, until bg_wait NAME.
bg_start() {
  local name=$1 ns=$2
  shift 2
  ip netns exec "$ns" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  bg_pids[$name]=$!
}

# bg_wait NAME: waits for what bg_start NAME started; a failure ends the script. The pid is kept
# only while it runs: once reaped, the number may belong to any process.
bg_wait() {
  local name=$1 rc=0
  wait "${bg_pids[$name]}" || rc=$?
  unset "bg_pids[$name]"
  if ((rc != 0)); then
    echo "$(basename "$0"): $name failed: $(cat "$work/$name.err")" >&2
    exit 1
  fi
}

# run_bg NAME NAMESPACE COMMAND...: runs it to its end, in the background so that an interrupt
# reaches the trap at once.
run_bg() {
  bg_start "$@"
  bg_wait "$1"
}

# Datagrams dropped for a full receive buffer by any socket of the namespace.
rcvbuf_errors() { ip netns exec "$1" awk '$1 == "Udp:" && $6 ~ /^[0-9]+$/ { print $6 }' /proc/net/snmp; }
# field LINE KEY: the value of KEY in a line of key=value figures.
field() { tr ' ' '\n' <<<"$1" | awk -F= -v k="$2" '$1 == k { print $2 }'; }
