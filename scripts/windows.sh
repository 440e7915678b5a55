#!/usr/bin/env bash
# The Windows side of CI: cross-builds the windows preset (MinGW-w64), checks that velmor-mpath.exe
# needs no DLL beyond the system's, runs the Windows build's tests under Wine, then runs the relay
# under Wine against the Linux build (tests/windows/cross_system_test.cpp).
# Wine runs in a prefix inside build/windows with one wine server for the whole run, ended on exit.
# Arguments go to ctest (CI passes --repeat until-fail:3); the cross-system test runs three times.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs" --target relay_cross_system_test

exe=build/windows/relay/velmor-mpath.exe
# The system's own libraries; anything else (libstdc++, libwinpthread, a crypto DLL) would have to
# ship beside the program.
allowed='^(kernel32|msvcrt|ws2_32|bcrypt|shell32|advapi32|ntdll|mswsock|user32)\.dll$'
echo "== DLLs of $exe"
dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p')
echo "$dlls"
while read -r dll; do
  if ! [[ ${dll,,} =~ $allowed ]]; then
    echo "windows: $exe links $dll, which is not part of Windows" >&2
    exit 1
  fi
done <<<"$dlls"

export WINEPREFIX=$PWD/build/windows/wine
export WINEDEBUG=-all
wine_run=$PWD/cmake/toolchains/wine-run.sh
wineserver=/usr/lib/wine/wineserver
[[ -x $wineserver ]] || wineserver=$(command -v wineserver)
# One persistent server for the whole run instead of one per program start (a server left by an
# earlier run of this prefix goes first). The prefix's own services start with the first program
# and keep its standard handles, so that program writes nowhere: CTest would wait for its pipes.
mkdir -p "$WINEPREFIX"
"$wineserver" -k 2>/dev/null || true
"$wineserver" -p
trap '"$wineserver" -k 2>/dev/null || true' EXIT
timeout 300 "$wine_run" "$WINEPREFIX" "$exe" genkey </dev/null >/dev/null 2>&1

echo "== tests under Wine"
ctest --preset windows -j "$jobs" "$@"

echo "== cross-system relay test"
VELMOR_MPATH_EXE=$PWD/$exe VELMOR_WINE_RUN=$wine_run VELMOR_WINEPREFIX=$WINEPREFIX \
  timeout 600 build/ci/tests/windows/relay_cross_system_test --gtest_repeat=3
