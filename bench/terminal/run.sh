#!/usr/bin/env bash
# The terminal's feed path: 50 MB of mixed output (listing, coloured logs, 256-colour
# strips, CJK and emoji) into the terminal model and view shown offscreen, one chunk per
# event-loop turn, against the model alone and libvterm alone. Builds its program in the build folder (default build/).
#
#   bench/terminal/run.sh [BUILD_DIR] [MEGABYTES] [CHUNK_BYTES]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build}"
megabytes="${2:-50}"
chunk="${3:-16384}"
cmake --build "$build" --target kestrovan_terminal_bench > /dev/null
program="$build/bench/terminal/kestrovan_terminal_bench"
if [[ ! -x "$program" ]]; then
  echo "no $program: build the target kestrovan_terminal_bench first" >&2
  exit 1
fi

field() { sed -n "s/.*\b$2=\([^ ]*\).*/\1/p" <<<"$1"; }
measure() { QT_QPA_PLATFORM=offscreen "$program" --mode "$1" --megabytes "$megabytes" --chunk "$chunk" 2>/dev/null; }

declare -A runs
for mode in view model libvterm; do runs[$mode]="$(measure $mode)"; done
floor="$(field "${runs[libvterm]}" seconds)"

echo "Terminal feed: $megabytes MB of mixed output in $chunk-byte chunks, one per event-loop turn"
printf '%-34s %9s %9s %11s %8s %12s\n' "" "seconds" "MB/s" "UI CPU s" "paints" "x libvterm"
for mode in view model libvterm; do
  line="${runs[$mode]}"
  case $mode in
    view) label="model + view (offscreen, 1000x600)" ;;
    model) label="model alone" ;;
    libvterm) label="libvterm alone (no callbacks)" ;;
  esac
  seconds="$(field "$line" seconds)"
  printf '%-34s %9s %9s %11s %8s %12s\n' "$label" "$seconds" "$(field "$line" mb_per_s)" \
    "$(field "$line" ui_cpu_s)" "$(field "$line" paints)" "$(awk -v a="$seconds" -v b="$floor" 'BEGIN { printf "%.2f", a / b }')"
done
echo "Load average: $(uptime | sed 's/.*load average: //')"
