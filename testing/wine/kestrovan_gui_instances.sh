#!/bin/sh
# usage: kestrovan_gui_instances.sh <program folder> <tarnel_ffi.dll> <fake_kestrovand> <certs folder>
#                                   <catalogue.json> <picture.png>
#
# Starts the Windows VM manager GUI under Wine, inside a Wine prefix with a display of its own
# (run_in_own_wine_prefix.sh --display), as the demo starts the Linux one: the daemon stand-in
# (the Linux program) on loopback with two instances, the Windows stand-in of the native
# library installed where the GUI looks for it (C:\Program Files\Kestrovan) and naming the
# daemon's address and the client certificate. Once the daemon has answered the GUI's
# instance poll on a connection that presented that certificate, the instances page is opened
# as a user opens it: a click at the sidebar's instances entry, sent to the X server that
# Wine's window lives in. Passes once the window shows; the screen is then saved to
# <picture.png>.
set -eu
folder=$1
tarnel_ffi=$2
fake_kestrovand=$3
certs=$4
catalogue=$5
picture=$6

work=$(mktemp -d)
daemon=
gui=
stop() {
  [ -z "$gui" ] || kill "$gui" 2>/dev/null || true
  [ -z "$daemon" ] || kill "$daemon" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap stop EXIT

fail() {
  echo "FAIL: $1"
  echo "--- the GUI's output"
  cat "$work/gui.log" 2>/dev/null || true
  echo "--- the daemon stand-in's output and requests"
  cat "$work/daemon.log" "$work/requests.jsonl" 2>/dev/null || true
  exit 1
}

[ -x "$fake_kestrovand" ] || fail "the daemon stand-in of the Linux build is missing ($fake_kestrovand): scripts/build makes it"

jq -n --slurpfile images "$catalogue" \
  '{instances: [{name: "primary", status: "RUNNING", imageRelease: "24.04 LTS",
                  currentRelease: "Lumora 24.04.1 LTS"},
                {name: "builder", status: "STOPPED", imageRelease: "22.04 LTS",
                  currentRelease: "Lumora 22.04.4 LTS"}],
    images: $images[0]}' >"$work/state.json"
"$fake_kestrovand" --state "$work/state.json" --port 0 --requests "$work/requests.jsonl" \
  >"$work/daemon.log" 2>&1 &
daemon=$!
for _ in $(seq 100); do
  grep -q "^ready" "$work/daemon.log" 2>/dev/null && break
  sleep 0.1
done
target=$(sed -n 's/^tcp //p' "$work/daemon.log")
[ -n "$target" ] || fail "the daemon stand-in did not start"

install="$WINEPREFIX/drive_c/Program Files/Kestrovan"
mkdir -p "$install"
cp "$tarnel_ffi" "$install/tarnel_ffi.dll"
jq -n --arg address "$target" --rawfile cert "$certs/client.pem" --rawfile key "$certs/client.key" \
  '{server_address: $address, cert: $cert, key: $key}' >"$work/tarnel_ffi.json"
FAKE_TARNEL_FFI_CONFIG=$(winepath -w "$work/tarnel_ffi.json")
export FAKE_TARNEL_FFI_CONFIG

wine "$folder/kestrovan_gui.exe" >"$work/gui.log" 2>&1 &
gui=$!
polled=
for _ in $(seq 1200); do
  if grep '"method":"info"' "$work/requests.jsonl" 2>/dev/null |
    grep -q '"client":"kestrovan-gui-test"'; then
    polled=1
    break
  fi
  kill -0 "$gui" 2>/dev/null || fail "the GUI ended before it asked for the instances"
  sleep 0.1
done
[ -n "$polled" ] || fail "the GUI did not ask the daemon for its instances within 120 s"

# The window (titled "Kestrovan") as X sees it; Wine keeps a top-level window's frame out of
# its X window when no window manager runs, so the X window is the client area.
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Kestrovan$' 2>/dev/null | head -1) ||
  fail "the GUI's window did not show within 60 s"
[ -n "$window" ] || fail "the GUI's window did not show within 60 s"
# The sidebar's instances entry: below its 64-pixel header, 15 pixels of space and the
# catalogue's 44-pixel entry, in the middle of its own 44 pixels, at the middle of the
# narrow sidebar's 60 pixels.
sleep 2
xdotool mousemove --window "$window" 30 145 click 1
# The pointer leaves the sidebar, which then folds back to its narrow strip.
xdotool mousemove --window "$window" 800 600
# The page's list is filled from the poll's answer; a few turns for it to be painted.
sleep 3
mkdir -p "$(dirname "$picture")"
xwd -root -silent | convert xwd:- "png:$picture"
echo "instances listed; picture: $picture"
