#!/usr/bin/env bash
# Start-up time to the first painted frame, resident memory after 10 s idle and CPU time
# over 60 s idle of zelto_network, against a bare Qt window of the same size measured in
# the same run. Goals: start-up and memory within 1.5× the bare window, idle CPU below 1 %.
# usage: bench/startup/run.sh [build-folder] [start-up runs]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build}")
runs=${2:-5}
here=bench/startup

cmake --build "$build" --target zelto_network bare_qt_window >/dev/null

# The client works in a temporary application-support folder.
home=$(mktemp -d)
trap 'rm -rf "$home"; [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true' EXIT
export HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$home/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

if [ -z "${DISPLAY:-}" ]; then
  # Xvfb picks a free display itself and writes its number once it is ready.
  Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp 3>"$home/display" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$home/display" ] && break; sleep 0.1; done
  export DISPLAY=:$(cat "$home/display")
fi

echo "measuring (about 3 minutes)..."
python3 "$here/measure.py" "$build/bench/startup/bare_qt_window" "$runs" 10 60 > "$home/bare.json" &
bare_job=$!
# The bare window starts first; the client's start-up must not share the CPU with it.
sleep 3
python3 "$here/measure.py" "$build/zelto_network/zelto_network" "$runs" 10 60 > "$home/client.json"
wait "$bare_job"

python3 - "$home/bare.json" "$home/client.json" <<'PY'
import json, sys
bare, client = (json.load(open(p)) for p in sys.argv[1:3])
def row(name, key, unit, fmt="{:.0f}"):
    b, c = bare[key], client[key]
    ratio = f"x{c / b:.2f}" if b else "-"
    print(f"{name:<26}{fmt.format(b):>12}{fmt.format(c):>14}  {unit:<4}  {ratio}")
print(f"{'':<26}{'bare window':>12}{'zelto_network':>14}")
row("start-up to first frame", "startup_ms", "ms")
row("resident after 10 s idle", "rss_kib", "KiB")
row("CPU over 60 s idle", "cpu_percent", "%", "{:.2f}")
ok = client["startup_ms"] <= 1.5 * bare["startup_ms"] and client["rss_kib"] <= 1.5 * bare["rss_kib"] \
     and client["cpu_percent"] < 1.0
print("goals met" if ok else "goals NOT met")
PY
