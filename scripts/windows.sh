#!/usr/bin/env bash
# The Windows side of CI: cross-builds the windows preset (MinGW-w64), checks that velmor-mpath.exe
# needs no DLL beyond the system's, runs the Windows build's tests under Wine, runs the relay under
# Wine against the Linux build (tests/windows/cross_system_test.cpp), and, with Qt for Windows at
# hand, builds the client for Windows, checks its pinned roots under Wine
# (tests/windows/tls_cross_system_test.cpp) and plays the walkthrough under Wine three times.
#
# Qt for Windows comes from scripts/windows_toolchain.sh, reused when cached. Built cold it takes
# about 9 minutes on 15 cores and about half an hour on two, which would push CI past its 75
# minutes: so a cold build runs only on machines with 8 cores or more, and elsewhere the client's
# part is skipped, with a line saying so (VELMOR_WINDOWS_CLIENT=build forces the build).
# Wine runs in a prefix inside build/windows with one wine server for the whole run, ended on exit.
# Arguments go to ctest (CI passes --repeat until-fail:3); the cross-system tests run three times.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

ran=()
skipped=()
qt_prefix=
if ((jobs >= 8)) || [[ ${VELMOR_WINDOWS_CLIENT:-} == build ]]; then
  qt_prefix=$(bash scripts/windows_toolchain.sh | tail -n 1)
elif qt_prefix=$(bash scripts/windows_toolchain.sh --if-cached | tail -n 1); then
  :
else
  qt_prefix=
  skipped+=("the client for Windows (its build, TLS check and walkthrough under Wine): Qt for Windows is not cached, and building it on $jobs cores takes about half an hour, past CI's limit; it is built on machines with 8 cores or more")
  echo "windows: SKIPPING ${skipped[-1]}"
fi
bash scripts/windows_configure.sh "$qt_prefix"
cmake --build --preset windows -j "$jobs"
cmake --preset ci >/dev/null
linux_targets=(relay_cross_system_test)
[[ -n $qt_prefix ]] && linux_targets+=(tls_cross_system_test)
cmake --build --preset ci -j "$jobs" --target "${linux_targets[@]}"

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
ran+=("velmor-mpath.exe needs only the system's DLLs")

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
ran+=("the Windows build's tests under Wine")

echo "== cross-system relay test"
VELMOR_MPATH_EXE=$PWD/$exe VELMOR_WINE_RUN=$wine_run VELMOR_WINEPREFIX=$WINEPREFIX \
  timeout 600 build/ci/tests/windows/relay_cross_system_test --gtest_repeat=3
ran+=("the relay under Wine against the Linux build")

if [[ -n $qt_prefix ]]; then
  echo "== the client's pinned roots under Wine"
  VELMOR_WINE_RUN=$wine_run VELMOR_WINEPREFIX=$WINEPREFIX \
    VELMOR_WINE_ROOT_EXE=$PWD/build/windows/tests/windows/velmor-wine-root.exe \
    VELMOR_TLS_PROBE_EXE=$PWD/build/windows/velmor-tls-probe.exe \
    timeout 900 build/ci/tests/windows/tls_cross_system_test --gtest_repeat=3
  ran+=("the client's pinned roots under Wine, with the test root in the prefix's root store")

  echo "== the walkthrough of the client for Windows under Wine"
  # The walkthrough makes a Wine prefix of its own.
  for _ in 1 2 3; do bash scripts/play.sh --walkthrough --windows; done
  ran+=("the walkthrough of the client for Windows under Wine, three times")
fi

echo "== windows: what ran"
for r in "${ran[@]}"; do echo "  ran: $r"; done
for s in "${skipped[@]}"; do echo "  SKIPPED: $s"; done
