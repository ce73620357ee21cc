#!/usr/bin/env bash
# The poll benchmark of the VM manager GUI: 100 instances whose usage figures change at
# every poll, with the sidebar and the instances table shown offscreen, against the same
# poll with no widget. Builds its program in the build folder
# (default build/).
#
#   bench/gui_poll/run.sh [BUILD_DIR] [SECONDS] [SAMPLES]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build}"
seconds="${2:-20}"
samples="${3:-30}"
cmake --build "$build" --target kestrovan_gui_poll_bench > /dev/null
program="$build/bench/gui_poll/kestrovan_gui_poll_bench"
if [[ ! -x "$program" ]]; then
  echo "no $program: build the target kestrovan_gui_poll_bench first" >&2
  exit 1
fi

log="$(mktemp)"
trap 'rm -f "$log"' EXIT

measure() {
  if ! QT_QPA_PLATFORM=offscreen "$program" --mode "$1" --seconds "$seconds" --samples "$samples" 2>"$log"; then
    cat "$log" >&2
    exit 1
  fi
}

field() { sed -n "s/.*\b$2=\([^ ]*\).*/\1/p" <<<"$1"; }

gui="$(measure gui)"
headless="$(measure headless)"

echo "Instance poll: 100 instances, usage changing every poll; apply time over $samples replies, CPU over ${seconds} s at the 2 s cadence"
printf '%-26s %12s %12s %8s %8s\n' "" "median ms" "max ms" "CPU %" "polls"
for run in gui headless; do
  line="${!run}"
  label="with GUI (sidebar, table)"
  [[ $run == headless ]] && label="without GUI (poll only)"
  printf '%-26s %12s %12s %8s %8s\n' "$label" "$(field "$line" apply_median_ms)" \
    "$(field "$line" apply_max_ms)" "$(field "$line" cpu_percent)" "$(field "$line" polls)"
done
echo "Goals: under 5 ms to apply one poll, under 2 % CPU."
echo "Load average: $(uptime | sed 's/.*load average: //')"
