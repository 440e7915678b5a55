#!/usr/bin/env bash
# scripts/windows_configure.sh [QT_PREFIX]: configures the windows preset (build/windows). With the
# prefix of Qt for Windows (scripts/windows_toolchain.sh), the client as well, as a demo build: the
# demo backend's address and the demo's root are compiled in, for the walkthrough under Wine.
# Without it, what needs no Qt: the relay, the host's seams and their tests.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ -n ${1:-} ]]; then
  ca=build/demo-ca
  bash scripts/demo_ca.sh "$ca"
  cmake --preset windows -DVELMOR_BUILD_APP=ON -DVELMOR_WINDOWS_QT_PREFIX="$1" \
    -DVELMOR_API_BASE_URL=https://127.0.0.1:47443 -DVELMOR_DEMO_ROOT_CERT="$PWD/$ca/root.pem" >/dev/null
else
  cmake --preset windows -DVELMOR_BUILD_APP=OFF -UVELMOR_WINDOWS_QT_PREFIX -UVELMOR_API_BASE_URL \
    -UVELMOR_DEMO_ROOT_CERT >/dev/null
fi
