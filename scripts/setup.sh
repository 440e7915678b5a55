#!/usr/bin/env bash
# Installs every Debian 12 package the project builds, tests and benchmarks with. Run as root.
# Idempotent: it asks apt only for what is missing.
set -euo pipefail

packages=(
  # toolchain
  g++ cmake ninja-build pkg-config clang libclang-rt-14-dev
  # relay
  libasio-dev libssl-dev
  # client
  qt6-base-dev qcoro-qt6-dev qtkeychain-qt6-dev libsecret-1-0 nlohmann-json3-dev ca-certificates
  # the window: Qt's Persian translations, fontconfig for the bundled fonts, a display for the demo
  qt6-translations-l10n fontconfig xvfb xauth
  # tests, benchmarks and their fixtures
  googletest libgtest-dev libgmock-dev libbenchmark-dev openssl iproute2
  dbus dbus-x11 gnome-keyring libsecret-tools procps libfaketime
  # Windows builds: cross compiler and binutils (objdump, windres), run under Wine
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64
  # the client for Windows: Qt's sources through apt (dpkg-source), the tablet headers Qt's Windows
  # plugin includes (Wine's), TTF icon fonts made from the WOFF ones
  dpkg-dev libwine-dev python3-fonttools
  # the README's first command reads the demo profile with jq
  jq
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done

# npm fetches the fonts at build time. A Node.js from elsewhere may bring its own npm, which
# Debian's npm package would conflict with, so the command is what counts.
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)

if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "setup: missing packages: ${missing[*]}; run this script as root" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
