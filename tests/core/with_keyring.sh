#!/bin/sh
# Runs the keyring phases of a test binary against a real gnome-keyring under a private D-Bus
# session, in a fresh HOME, one process per phase. Leaves no daemon behind.
# usage: with_keyring.sh <test binary> [<gtest filter of one phase>...]
# Without phases: KeyringPhases.Write, .ReadInNextProcess and .ClearedInNextProcess.
set -eu
bin=$1
shift
phases=${*:-KeyringPhases.Write KeyringPhases.ReadInNextProcess KeyringPhases.ClearedInNextProcess}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
mkdir -m 700 "$tmp/run" "$tmp/state"
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/.local/share" XDG_CONFIG_HOME="$tmp/home/.config" \
  XDG_CACHE_HOME="$tmp/home/.cache" XDG_RUNTIME_DIR="$tmp/run" VELMOR_KEYRING_STATE="$tmp/state"
mkdir -p "$HOME"
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL

# Inside the session: unlock a fresh keyring, wait for its Secret Service name, run the phases.
inner='
bin=$1
printf %s test-password | gnome-keyring-daemon --foreground --unlock --components=secrets >"$VELMOR_KEYRING_STATE/daemon.log" 2>&1 &
daemon=$!
stop() { kill "$daemon" 2>/dev/null || true; wait "$daemon" 2>/dev/null || true; }
trap stop EXIT
i=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
    string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; do
  i=$((i + 1))
  if [ $i -gt 100 ]; then echo "with_keyring: the keyring did not start" >&2; cat "$VELMOR_KEYRING_STATE/daemon.log" >&2; exit 1; fi
  sleep 0.1
done
for phase in $2; do
  "$bin" --gtest_filter="$phase" --gtest_brief=1 || exit 1
  if [ "$phase" = KeyringPhases.Write ] && grep -rqF "sess-" "$HOME"; then
    echo "with_keyring: the session was written to a file in the clear" >&2; exit 1
  fi
done
'
dbus-run-session -- sh -c "$inner" sh "$bin" "$phases" 2> "$tmp/session.err" && rc=0 || rc=$?
grep -v "Failed to set fd limit" "$tmp/session.err" >&2 || true
exit $rc
