#!/usr/bin/env bash
# The idle VM manager GUI under Xvfb: CPU % and wake-ups (context switches) per second
# over 30 s in each of three states (the catalogue shown; the instances page with two
# running instances; a shell tab open on an idle session over a real sshd on loopback).
# Goal: below 0.5 % CPU and at most 15 wake-ups a second. Each state line is followed by
# its wake-ups per thread name.
# Builds kestrovan_gui_idle_bench in the build folder (default build/).
#
#   bench/gui_idle/run.sh [BUILD_DIR] [SECONDS]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../../build}" && pwd)"
seconds="${2:-30}"
cmake --build "$build" --target kestrovan_gui_idle_bench > /dev/null
program="$build/bench/gui_idle/kestrovan_gui_idle_bench"
for needed in "$program" /usr/sbin/sshd Xvfb; do
  command -v "$needed" > /dev/null || [[ -x "$needed" ]] ||
    { echo "missing $needed (install openssh-server and xvfb)" >&2; exit 1; }
done

# A fresh application-support folder, and a display of its own.
home="$(mktemp -d)"
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$home/run
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp 3>"$home/display" > /dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [[ -s "$home/display" ]] && break; sleep 0.1; done
export DISPLAY=":$(cat "$home/display")" QT_QPA_PLATFORM=xcb

"$program" --seconds "$seconds" 2> "$home/gui.err" || { cat "$home/gui.err" >&2; exit 1; }
