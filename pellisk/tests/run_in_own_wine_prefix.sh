#!/bin/sh
# usage: run_in_own_wine_prefix.sh <template-prefix> <command> [args...]
#
# Runs the command with a Wine prefix, and so a Wine server, of its own, so that
# concurrent test runs of one build folder never share or stop each other's server.
# Filling a prefix takes seconds and hundreds of MB, so it happens once, into the
# template; each run gets a hard-linked copy of it, with copies of the registry files,
# the only files the server writes. A persistent server makes each start of a Windows
# program take milliseconds instead of seconds.
set -eu
template=$(realpath -m "$1")  # Wine takes absolute prefixes only
shift
export WINEDEBUG=-all

mkdir -p "$(dirname "$template")"
(
  flock 9
  if [ ! -e "$template/.filled" ]; then
    rm -rf "$template"
    mkdir -p "$template"
    WINEPREFIX=$template wine wineboot -i >/dev/null 2>&1
    WINEPREFIX=$template wineserver -w
    touch "$template/.filled"
  fi
) 9>"$template.lock"

prefix=$(mktemp -d "$template-run-XXXXXX")
stop() {
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  WINEPREFIX=$prefix wineserver -w 2>/dev/null || true
  rm -rf "$prefix"
}
trap stop EXIT
trap 'exit 130' INT TERM HUP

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
