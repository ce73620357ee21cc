#!/usr/bin/env bash
# The node client against a bare Qt window of the same size, measured in the same run:
# start-up to the first painted home page (the bare window: its first frame), resident
# memory after 10 s idle, CPU over 60 s with the home page on screen and its animation
# playing, and CPU over 60 s with the window closed to the tray (about 4 minutes).
# Goals: start-up and memory within 1.5x the bare window, CPU below 3 % shown and 1 % hidden.
# The client runs as the demo runs it: a copy of its install folder whose configuration
# names the API stand-in on a free port, the stand-ins of the Windows tools and of the
# storage library, and a temporary application-support folder.
# usage: bench/startup/run.sh [build-folder] [start-up runs]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build}")
runs=${2:-7}
here=bench/startup

cmake --build "$build" --target zelto_network bare_qt_window fake_api fake_windows fake_trevasn \
  pellisk >/dev/null

work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config \
  XDG_RUNTIME_DIR=$work/home/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

"$build/testing/fake_api/fake_api" --port 0 > "$work/api.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q "listening" "$work/api.log" 2>/dev/null && break; sleep 0.1; done
base=$(sed -n 's/^fake_api listening on \([^ ]*\).*/\1/p' "$work/api.log")
[ -n "$base" ] || { echo "the API stand-in did not start:" >&2; cat "$work/api.log" >&2; exit 1; }

# The install folder, with the agent's work folder beside it as the installer lays it out.
install=$work/zelto_network
mkdir -p "$install/assets/configs" "$work/zelto_network_agent"
cp "$build/zelto_network/zelto_network" "$build/testing/fake_trevasn/fake_trevasn/libtrevasn.so" "$install/"
sed "s#https://127.0.0.1:18443#$base#g" "$build/zelto_network/assets/configs/config.toml" \
  > "$install/assets/configs/config.toml"
cp "$build/pellisk/pellisk" "$work/zelto_network_agent/pellisk.exe"
cp -r pellisk/examples/apps "$work/zelto_network_agent/"
export PATH="$build/testing/fake_windows/bin:$PATH"
export FAKE_WINDOWS_STATE=$work/windows-state FAKE_TREVASN_STATE=$work/storage-state
mkdir -p "$FAKE_WINDOWS_STATE" "$FAKE_TREVASN_STATE"

if [ -z "${DISPLAY:-}" ]; then
  # Xvfb picks a free display itself and writes its number once it is ready.
  Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  export DISPLAY=:$(cat "$work/display")
fi

echo "measuring (about 4 minutes)..."
python3 "$here/measure.py" "$runs" 10 60 "$build/bench/startup/bare_qt_window" -- \
  testing/fake_api/trusting_test_ca "$build/testing/fake_api/certs/ca.pem" "$install/zelto_network" \
  > "$work/figures.json"

python3 - "$work/figures.json" <<'PY'
import json, sys
f = json.load(open(sys.argv[1]))
def row(name, bare, client, unit, fmt="{:.0f}"):
    ratio = f"x{client / bare:.2f}" if bare else "-"
    shown_bare = fmt.format(bare) if bare is not None else "-"
    print(f"{name:<34}{shown_bare:>12}{fmt.format(client):>14}  {unit:<4}  {ratio if bare is not None else ''}")
print(f"{'':<34}{'bare window':>12}{'zelto_network':>14}")
row("start-up to home page (median)", f["bare_startup_ms"], f["client_startup_ms"], "ms")
print(f"{'  as the client logs it':<34}{'':>12}{f['client_own_startup_ms']:>14.0f}  ms")
row("resident after 10 s idle", f["bare_rss_kib"], f["client_rss_kib"], "KiB")
row("CPU over 60 s, home page shown", f["bare_cpu_shown"]["own"], f["client_cpu_shown"]["own"], "%", "{:.2f}")
row("CPU over 60 s, hidden to tray", None, f["client_cpu_hidden"]["own"], "%", "{:.2f}")
print(f"{'  its child processes, shown/hidden':<34}{'':>12}"
      f"{f['client_cpu_shown']['children']:>8.2f} / {f['client_cpu_hidden']['children']:.2f}  %")
print("start-up runs (ms): bare", " ".join(f"{v:.0f}" for v in f["startup_runs"]["bare"]),
      "| client", " ".join(f"{v:.0f}" for v in f["startup_runs"]["client"]))
print(f"load average: {f['load_before']} before, {f['load_after']} after")
goals = {
    "start-up within 1.5x": f["client_startup_ms"] <= 1.5 * f["bare_startup_ms"],
    "memory within 1.5x": f["client_rss_kib"] <= 1.5 * f["bare_rss_kib"],
    "CPU shown below 3 %": f["client_cpu_shown"]["own"] < 3.0,
    "CPU hidden below 1 %": f["client_cpu_hidden"]["own"] < 1.0,
}
print("goals: " + ", ".join(f"{name} {'met' if ok else 'MISSED'}" for name, ok in goals.items()))
PY
