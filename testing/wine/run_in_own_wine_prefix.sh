#!/bin/sh
# usage: run_in_own_wine_prefix.sh [--display] <template-prefix> <command> [args...]
#
# Runs the command with a Wine prefix, and so a Wine server, of its own, so that
# concurrent test runs of one build folder never share or stop each other's server.
# Filling a prefix takes seconds and hundreds of MB, so it happens once, into the
# template; each run gets a hard-linked copy of it, with copies of the registry files,
# the only files the server writes. A persistent server makes each start of a Windows
# program take milliseconds instead of seconds.
#
# --display: the command gets an X server of its own (Xvfb, 1600x900, 24 bits), for
# Windows programs that open windows.
#
# The template's registry maps the Windows fonts the programs fall back on for Chinese
# and emoji to fonts of the machine, which Wine finds through fontconfig (fonts.conf: the
# machine's fonts less the bitmap colour emoji font Wine cannot draw). The template is
# filled again when those two files change.
set -eu
display=
if [ "${1:-}" = --display ]; then
  display=1
  shift
fi
template=$(realpath -m "$1")  # Wine takes absolute prefixes only
shift
# Wine's own errors only: a start that Wine refuses or ends says why (its channels stay
# quiet for a start that succeeds), beside the program's output.
export WINEDEBUG=-all,err+all
here=$(dirname "$(realpath "$0")")
export FONTCONFIG_FILE="$here/fonts.conf"
filled_from=$(cat "$here/fonts.reg" "$here/fonts.conf" | md5sum | cut -d' ' -f1)

mkdir -p "$(dirname "$template")"
(
  flock 9
  if [ "$(cat "$template/.filled" 2>/dev/null)" != "$filled_from" ]; then
    rm -rf "$template"
    mkdir -p "$template"
    export WINEPREFIX="$template"
    wine wineboot -i >/dev/null 2>&1
    wine regedit /S "$(winepath -w "$here/fonts.reg")" >/dev/null 2>&1
    wineserver -w
    echo "$filled_from" >"$template/.filled"
  fi
) 9>"$template.lock"

prefix=$(mktemp -d "$template-run-XXXXXX")
xvfb=
stop() {
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  WINEPREFIX=$prefix wineserver -w 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$prefix"
}
trap stop EXIT
trap 'exit 130' INT TERM HUP

if [ -n "$display" ]; then
  # Xvfb picks a free display itself and writes its number once it is ready.
  Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp 3>"$prefix.display" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$prefix.display" ] && break; sleep 0.1; done
  [ -s "$prefix.display" ] || { echo "Xvfb did not report a display" >&2; exit 1; }
  DISPLAY=:$(cat "$prefix.display")
  export DISPLAY
  rm -f "$prefix.display"
fi

cp -al "$template/." "$prefix/"
for registry in "$template"/*.reg; do
  cp --remove-destination "$registry" "$prefix/"
done
export WINEPREFIX="$prefix"
wineserver -p 300
# The first program of a server starts Wine's own services, which keep the standard
# streams they were given: start them here, away from the streams the tests read.
wine wineboot -i >/dev/null 2>&1

status=0
"$@" || status=$?
exit "$status"
