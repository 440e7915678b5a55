# Sourced by scripts/play.sh with --windows, once the servers are up: runs "${program[@]}" (the
# Windows build's walkthrough or window) under Wine in a fresh prefix inside $work, which the
# script's clean-up ends (wineserver -k) and removes. Sets status.
wine=/usr/lib/wine/wine64
[[ -x $wine ]] || wine=$(command -v wine64 || command -v wine)
wineserver=/usr/lib/wine/wineserver
[[ -x $wineserver ]] || wineserver=$(command -v wineserver)
wine_prefix=$work/wine
export WINEPREFIX=$wine_prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -m 700 "$wine_prefix"
timeout 300 "$wine" wineboot -i </dev/null >"$work/wineboot.log" 2>&1
shown "Wine prefix (fresh)" "-" "$wine_prefix"
# A Linux path as the Windows programs reach it.
windows_path() { printf 'Z:%s' "$(realpath -m "$1")"; }
# Schannel under Wine trusts only the system's root store; the app's own pinned-roots check still
# decides. Qt logs to the debugger on Windows unless told otherwise.
timeout 120 "$wine" "$client/tests/windows/velmor-wine-root.exe" add "$(windows_path "$ca/root.pem")" </dev/null
timeout 120 "$wine" reg add 'HKCU\Environment' /v QT_FORCE_STDERR_LOGGING /t REG_SZ /d 1 /f </dev/null >/dev/null

# The walkthrough cannot signal a Linux process from inside Wine: it writes the probe listener's
# pid to a file, and this loop stops that listener if it is one the script started.
silence=$work/silence
: >"$silence"
probe_pids=()
for p in "${probes[@]}"; do [[ $p == --probe ]] || probe_pids+=("${p#*=}"); done
(
  seen=0
  while sleep 0.2; do
    while read -r pid; do
      for known in "${probe_pids[@]}"; do [[ $pid == "$known" ]] && kill "$pid" 2>/dev/null; done
    done < <(tail -n "+$((seen + 1))" "$silence")
    seen=$(wc -l <"$silence")
  done
) &
pids+=($!)

temp=$wine_prefix/drive_c/users/$(id -un)/AppData/Local/Temp
# Made by Wine when first used.
temp_listing() { { ls -A "$temp" 2>/dev/null || true; } | sort; }
temp_before=$(temp_listing)
if [[ $mode == walkthrough ]]; then
  rm -rf "$pictures"
  mkdir -p "$pictures"
  program=("$client/velmor-walkthrough.exe" --code "$code" --profile "$(windows_path "$profile")"
    --pictures "$(windows_path "$pictures")" --silence-file "$(windows_path "$silence")" "${probes[@]}")
else
  program=("$client/velmor_gaming.exe")
fi
VELMOR_TEST_ENGINE_REPORT=$(windows_path "$work/engine.json") setsid "$wine" "${program[@]}" </dev/null &
session=$!
status=0
wait "$session" || status=$?
if [[ $mode == walkthrough ]]; then
  # The story ends signed in: its session is in Wine's Credential Manager (the prefix's registry).
  credentials=$(timeout 120 "$wine" reg query 'HKCU\Software\Wine\Credential Manager' </dev/null 2>/dev/null |
    grep -c 'Credential Manager\\' || true)
  echo "play: entries in Wine's Credential Manager after the story: $credentials"
  if [[ $status -eq 0 && $credentials -eq 0 ]]; then
    echo "play: the session is not in Wine's Credential Manager" >&2
    status=1
  fi
  left=$(comm -13 <(echo "$temp_before") <(temp_listing))
  if [[ $status -eq 0 && -n $left ]]; then
    echo "play: the app left behind in its temporary folder: $left" >&2
    status=1
  fi
  echo "play: the walkthrough under Wine ended with status $status; pictures in $pictures/"
else
  echo "play: the window was closed; stopping what the demo started"
fi
