#!/usr/bin/env bash
# The client's window against the local test backend: builds the demo preset, makes (once) a root
# certificate of the demo's own and a server certificate for 127.0.0.1 signed by it under
# build/demo-ca, starts the test backend with the demo profile on 127.0.0.1:47443, prints the demo
# subscription code and starts velmor_gaming. Closing the window stops the backend.
#
# The app keeps its session in a fresh keyring of its own (a private D-Bus session with an
# unlocked gnome-keyring in a temporary home), so the user's own keyring is never touched. Without
# a display (no DISPLAY or WAYLAND_DISPLAY) the window opens on a virtual X display (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."

code=VELMOR-DEMO-2026
port=47443
ca=build/demo-ca

bash scripts/setup.sh

# The demo's own root, never committed and never in a release build (CMake refuses it there).
if [[ ! -s $ca/root.pem || ! -s $ca/server.pem ]]; then
  rm -rf "$ca"
  (umask 077 && mkdir -p "$ca")
  (
    umask 077
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 365 \
      -subj "/CN=Velmor demo root" -addext "basicConstraints=critical,CA:TRUE" \
      -addext "keyUsage=critical,keyCertSign,cRLSign" -keyout "$ca/root.key" -out "$ca/root.pem" 2>/dev/null
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=127.0.0.1" \
      -keyout "$ca/server.key" -out "$ca/server.csr" 2>/dev/null
    printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >"$ca/server.ext"
    openssl x509 -req -in "$ca/server.csr" -CA "$ca/root.pem" -CAkey "$ca/root.key" -CAcreateserial -days 365 \
      -extfile "$ca/server.ext" -out "$ca/server.pem" 2>/dev/null
  )
  # The root's key is needed no more: nothing else can be signed with it.
  rm -f "$ca/root.key" "$ca/server.csr" "$ca/server.ext" "$ca/root.srl"
  chmod 0644 "$ca/root.pem" "$ca/server.pem"
fi

cmake --preset demo >/dev/null
cmake --build --preset demo -j "${JOBS:-6}" --target velmor_gaming app velmor-test-backend

work=$(mktemp -d)
chmod 700 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

build/demo/tests/fixtures/backend/velmor-test-backend --cert "$ca/server.pem" --key "$ca/server.key" \
  --port "$port" --profile tests/fixtures/backend/demo_profile.json --code "$code" \
  >"$work/backend.out" 2>"$work/backend.err" &
pids+=($!)
for _ in $(seq 100); do
  grep -q listening "$work/backend.out" 2>/dev/null && break
  if ! kill -0 "${pids[0]}" 2>/dev/null; then
    echo "demo: the test backend did not start: $(cat "$work/backend.err")" >&2
    exit 1
  fi
  sleep 0.05
done
grep -q listening "$work/backend.out" || { echo "demo: the test backend did not answer" >&2; exit 1; }
echo "backend:   $(head -n 1 "$work/backend.out")"

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  Xvfb :77 -screen 0 1600x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  export DISPLAY=:77
  for _ in $(seq 100); do [[ -e /tmp/.X11-unix/X77 ]] && break; sleep 0.05; done
  echo "display:   none found; the window opens on the virtual display :77"
fi

echo
echo "  Demo subscription code: $code"
echo

mkdir -m 700 "$work/home" "$work/run"
# Inside a private session: unlock a fresh keyring, wait for its Secret Service name, run the app.
inner='
printf %s demo | gnome-keyring-daemon --foreground --unlock --components=secrets >"$1/keyring.log" 2>&1 &
daemon=$!
trap "kill $daemon 2>/dev/null; wait $daemon 2>/dev/null" EXIT
for _ in $(seq 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
    string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true" && break
  sleep 0.1
done
build/demo/velmor_gaming
'
env -u DBUS_SESSION_BUS_ADDRESS HOME="$work/home" XDG_RUNTIME_DIR="$work/run" \
  dbus-run-session -- sh -c "$inner" sh "$work" 2> >(grep -v -e 'Failed to set fd limit' -e propagateSizeHints >&2) || true
echo "demo: the window was closed; stopping the backend"
