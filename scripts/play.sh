#!/usr/bin/env bash
# The whole system on this one machine, on loopback:
#   - the test backend (HTTPS, 127.0.0.1:47443) serving the demo profile: three exits in two
#     regions, each with a fresh relay key made for this run;
#   - per exit (127.0.0.11, .12, .13): a UDP echo standing for the tunnel's server side, a real
#     `velmor-mpath server` in front of it, three anti-lag paths to that server through lossy
#     forwarders (5 % lost each way and 5 ms; 30 % and 25 ms; 5 % and 12 ms), and a TCP listener
#     on the exit's probe port, so that region pings and the live graph are real round trips;
#   - the stand-in tunnel engine as build/demo/engine/sing-box, beside the real relay program;
#   - the window, velmor_gaming, with a keyring of its own.
# Closing the window or Ctrl+C stops everything the script started and removes its files.
#
#   bash scripts/play.sh                 the window
#   bash scripts/play.sh --walkthrough   the whole story played by itself on the window, one
#                                        picture per step under build/walkthrough/
#   ... --windows                        the client for Windows (build/windows, its Qt from
#                                        scripts/windows_toolchain.sh) under Wine instead, in a
#                                        fresh Wine prefix: the session in Wine's Credential
#                                        Manager, the demo's root in the prefix's root store, the
#                                        engine and relay clients as Windows processes in the
#                                        controller's job object; pictures under
#                                        build/walkthrough-windows/. The servers stay on Linux.
# Without a display it plays the walkthrough on a virtual one (Xvfb). Exit status: the window's,
# or the walkthrough's (0 only when every step saw what it expected).
set -euo pipefail
cd "$(dirname "$0")/.."

mode=window
system=linux
for arg in "$@"; do
  case $arg in
    --walkthrough) mode=walkthrough ;;
    --windows) system=windows ;;
    *) echo "usage: bash scripts/play.sh [--walkthrough] [--windows]" >&2; exit 2 ;;
  esac
done

code=VELMOR-DEMO-2026
ca=build/demo-ca
build=build/demo
profile_source=tests/fixtures/backend/demo_profile.json
pictures=build/walkthrough

bash scripts/setup.sh

bash scripts/demo_ca.sh "$ca"

cmake --preset demo >/dev/null
servers=(velmor-test-backend velmor-mpath velmor-udp-echo velmor-lossy-forwarder velmor-tcp-listener)
if [[ $system == linux ]]; then
  cmake --build --preset demo -j "${JOBS:-6}" --target velmor_gaming app velmor-walkthrough velmor_test_engine "${servers[@]}"
  # The engine folder beside the host, as installed: the stand-in engine and the real relay.
  mkdir -p "$build/engine"
  ln -sfn ../test-engine/sing-box "$build/engine/sing-box"
  ln -sfn ../relay/velmor-mpath "$build/engine/velmor-mpath"
  client=$build
else
  cmake --build --preset demo -j "${JOBS:-6}" --target "${servers[@]}"
  # The client for Windows, laid out as installed (engine\ holds the stand-in engine and the relay).
  qt_prefix=$(bash scripts/windows_toolchain.sh | tail -n 1)
  bash scripts/windows_configure.sh "$qt_prefix"
  cmake --build --preset windows -j "${JOBS:-6}" --target velmor_windows_layout velmor-walkthrough velmor-wine-root
  client=build/windows
  pictures=build/walkthrough-windows
fi

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} && $mode == window ]]; then
  echo "play: no display here (neither DISPLAY nor WAYLAND_DISPLAY is set); playing the walkthrough on a virtual display instead"
  mode=walkthrough
fi

work=$(mktemp -d)
chmod 700 "$work"
pids=()
session=
wine_prefix=
cleanup() {
  local status=$?
  trap - EXIT INT TERM
  # Every Windows process of the prefix, and its wine server.
  if [[ -n $wine_prefix ]]; then
    WINEPREFIX=$wine_prefix timeout 30 "$wineserver" -k 2>/dev/null || true
    WINEPREFIX=$wine_prefix timeout 30 "$wineserver" -w 2>/dev/null || true
  fi
  # The app's session (bus, keyring, app, and the app's engine and relay clients) is a process
  # group of its own: end all of it, and wait (bounded) until it has gone.
  if [[ -n $session ]]; then
    kill -TERM -- "-$session" 2>/dev/null || true
    for _ in $(seq 50); do pgrep -g "$session" >/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$session" 2>/dev/null || true
  fi
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  local left=
  for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && left+=" $pid"; done
  [[ -n $session ]] && pgrep -g "$session" >/dev/null && left+=" (in the app's session)"
  if [[ -n $left ]]; then
    echo "play: still running after the clean-up:$left" >&2
    status=1
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Starts a program in the background, its output in $work/NAME.out and .err, and waits (5 s at
# most) for its first line to contain READY.
start() {
  local name=$1 ready=$2
  shift 2
  "$@" >"$work/$name.out" 2>"$work/$name.err" &
  local pid=$!
  pids+=("$pid")
  for _ in $(seq 100); do
    grep -q -- "$ready" "$work/$name.out" 2>/dev/null && { started_pid=$pid; return 0; }
    if ! kill -0 "$pid" 2>/dev/null; then break; fi
    sleep 0.05
  done
  echo "play: $name did not start: $(cat "$work/$name.err")" >&2
  exit 1
}

relay=$build/relay/velmor-mpath
fixtures=$build/tests/fixtures
printf '\n  %-30s %-8s %s\n' "what" "pid" "where"
shown() { printf '  %-30s %-8s %s\n' "$1" "$2" "$3"; }

# The profile of this run: the demo profile with a fresh relay key per exit.
profile=$work/profile.json
cp "$profile_source" "$profile"
probes=()
count=$(jq '.servers | length' "$profile")
for ((i = 0; i < count; i++)); do
  id=$(jq -r ".servers[$i].id" "$profile")
  host=$(jq -r ".servers[$i].host" "$profile")
  backend=$host:$(jq -r ".servers[$i].port" "$profile")
  listen=$(jq -r ".servers[$i].multipath.paths[0]" "$profile")
  probe=$host:$(jq -r ".servers[$i].probe_port" "$profile")
  (umask 077 && "$relay" genkey >"$work/$id.key")
  jq --arg key "$(cat "$work/$id.key")" ".servers[$i].multipath.key = \$key" "$profile" >"$profile.new"
  mv "$profile.new" "$profile"

  start "$id-echo" "velmor-udp-echo on" "$fixtures/udp/velmor-udp-echo" -listen "$backend"
  shown "$id tunnel side (UDP echo)" "$started_pid" "$backend"
  start "$id-relay" "velmor-mpath server on" "$relay" server -listen "$listen" -backend "$backend" -keyfile "$work/$id.key"
  shown "$id relay server" "$started_pid" "$listen -> $backend"
  # Anti-lag's three paths: no path is clean, one is much worse, so the copies over the others
  # save answers that even the best single path loses.
  paths=()
  n=0
  for loss in "0.05 5" "0.3 25" "0.05 12"; do
    read -r drop delay <<<"$loss"
    n=$((n + 1))
    start "$id-path$n" "velmor-lossy-forwarder on" "$fixtures/udp/velmor-lossy-forwarder" \
      -to "$listen" -drop "$drop" -delay "$delay" -seed "$((i * 3 + n))"
    paths+=("$(sed -n 's/.*forwarder on //p' "$work/$id-path$n.out")")
    shown "$id anti-lag path $n" "$started_pid" "${paths[-1]} -> $listen, $drop lost, $delay ms"
  done
  jq --argjson paths "$(printf '%s\n' "${paths[@]}" | jq -R . | jq -s .)" ".servers[$i].multipath.paths = \$paths" \
    "$profile" >"$profile.new"
  mv "$profile.new" "$profile"
  start "$id-probe" "velmor-tcp-listener on" "$fixtures/tcp/velmor-tcp-listener" -listen "$probe"
  shown "$id probe port (TCP)" "$started_pid" "$probe"
  probes+=(--probe "$host=$started_pid")
done

start backend listening "$fixtures/backend/velmor-test-backend" --cert "$ca/server.pem" --key "$ca/server.key" \
  --port 47443 --profile "$profile" --code "$code"
shown "backend (HTTPS)" "$started_pid" "$(sed -n 's/.*listening on //p' "$work/backend.out")"
shown "tunnel engine (stand-in)" "-" "$client/engine/sing-box, started by the app on connect"
shown "relay clients" "-" "$client/engine/velmor-mpath, started by the app with anti-lag"

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.05; done
  [[ -s $work/display ]] || { echo "play: Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }
  export DISPLAY=:$(head -n 1 "$work/display")
  shown "virtual display (Xvfb)" "${pids[-1]}" "$DISPLAY"
fi

echo
echo "  Demo subscription code: $code"
echo

mkdir -m 700 "$work/home" "$work/run" "$work/tmp"
if [[ $mode == walkthrough ]]; then
  rm -rf "$pictures"
  program=("$client/velmor-walkthrough" --code "$code" --profile "$profile" --pictures "$pictures" "${probes[@]}")
else
  program=("$client/velmor_gaming")
fi
if [[ $system == windows ]]; then
  source scripts/play_windows.sh
  exit "$status"
fi
# Inside a private session: unlock a fresh keyring, wait for its Secret Service name, run the app.
inner='
work=$1
shift
printf %s demo | gnome-keyring-daemon --foreground --unlock --components=secrets >"$work/keyring.log" 2>&1 &
daemon=$!
trap "kill $daemon 2>/dev/null; wait $daemon 2>/dev/null" EXIT
for _ in $(seq 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
    string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true" && break
  sleep 0.1
done
"$@"
'
# The app's own temporary directories (one per connect) live under $work/tmp, so that even a
# window killed mid-connection leaves nothing behind once the script has cleaned up.
# In a session of its own, so that Ctrl+C reaches the script, whose clean-up then ends the whole
# group, whatever the programs in it do with the signal; the script waits for it in the background
# so that a signal is acted on at once.
env -u DBUS_SESSION_BUS_ADDRESS HOME="$work/home" XDG_RUNTIME_DIR="$work/run" TMPDIR="$work/tmp" \
  VELMOR_TEST_ENGINE_REPORT="$work/engine.json" \
  setsid dbus-run-session -- sh -c "$inner" sh "$work" "${program[@]}" \
  2> >(grep --line-buffered -v -e 'Failed to set fd limit' -e propagateSizeHints >&2) &
session=$!
status=0
wait "$session" || status=$?
if [[ $mode == walkthrough ]]; then
  # Every disconnect removes what its connect made; after the story nothing of the app's is left.
  if [[ $status -eq 0 && -n $(ls -A "$work/tmp") ]]; then
    echo "play: the app left behind in its temporary folder: $(ls -A "$work/tmp")" >&2
    status=1
  fi
  echo "play: the walkthrough ended with status $status; pictures in $pictures/"
else
  echo "play: the window was closed; stopping what the demo started"
fi
exit "$status"
