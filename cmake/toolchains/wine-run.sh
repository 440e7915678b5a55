#!/usr/bin/env bash
# wine-run.sh PREFIX PROGRAM [ARGS...]: runs a Windows program under Wine in the given prefix,
# creating the prefix first if it is not there yet. Nothing asks questions: no Mono or Gecko
# installers, no debug chatter, no display. Concurrent first runs create the prefix once.
set -euo pipefail
prefix=$1
shift
wine=/usr/lib/wine/wine64
[[ -x $wine ]] || wine=$(command -v wine64 || command -v wine)
export WINEPREFIX=$prefix
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [[ ! -e $prefix/.ready ]]; then
  mkdir -p "$(dirname "$prefix")"
  exec 9>"$prefix.lock"
  flock 9
  if [[ ! -e $prefix/.ready ]]; then
    timeout 300 "$wine" wineboot -i </dev/null >/dev/null 2>&1
    touch "$prefix/.ready"
  fi
  exec 9>&-
fi
exec "$wine" "$@"
