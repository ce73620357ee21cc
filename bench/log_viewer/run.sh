#!/usr/bin/env bash
# Opens a generated 100 MB storage day file in the logs tab's record model and list: the
# time to the first shown records and to the whole list, the longest UI stall, the peak
# memory, against jq -c . parsing the same lines. Goals: first records within 300 ms, the
# whole list no slower than jq, memory under 2 x the file size.
# usage: bench/log_viewer/run.sh [build-folder] [megabytes]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build}")
megabytes=${2:-100}
file=/tmp/log-viewer-bench/storage-2026-12-15.log
cmake --build "$build" --target log_viewer_bench >/dev/null
bench="$build/bench/log_viewer/log_viewer_bench"
mkdir -p "$(dirname "$file")"
if [[ ! -f "$file" || $(stat -c %s "$file") -lt $((megabytes * 1024 * 1024 - 4096)) ]]; then
  QT_QPA_PLATFORM=offscreen "$bench" generate "$file" "$megabytes"
fi
cat "$file" >/dev/null  # both readers start from the page cache
QT_QPA_PLATFORM=offscreen "$bench" open "$file"

# The agent's log of the same size, read whole by the log service (which wants a logs folder).
agent=/tmp/log-viewer-bench/agent-2026-12-15.log
if [[ ! -f "$agent" || $(stat -c %s "$agent") -lt $((megabytes * 1024 * 1024 - 4096)) ]]; then
  QT_QPA_PLATFORM=offscreen "$bench" generate-agent "$agent" "$megabytes"
fi
cat "$agent" >/dev/null
XDG_DATA_HOME=/tmp/log-viewer-bench/home QT_QPA_PLATFORM=offscreen "$bench" open-agent "$agent"
