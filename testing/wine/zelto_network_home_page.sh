#!/bin/sh
# usage: zelto_network_home_page.sh <program folder> <trevasn folder> <pellisk.exe> <apps folder>
#                                   <fake_api> <trusting_test_ca> <en|zh> <picture.png>
#                                   <home picture.png>
#
# Starts the Windows node client under Wine as the demo starts the Linux one, inside a Wine
# prefix with a display of its own (run_in_own_wine_prefix.sh --display): installed under
# C:\Program Files with the storage library's stand-in (trevasn.dll and what it needs, its
# state in a fresh folder) and its shipped configuration pointed at the API stand-in (the
# Linux program) on loopback, the agent's work folder beside it as the installer lays it out
# (pellisk.exe and the batch files) with the node id the agent has written, the one-shot
# language file naming <en|zh>, an earlier version's preferences in the user's roaming folder,
# and the stand-in's test authority among the roots Wine's
# certificate store reads from the machine (through trusting_test_ca, so nothing changes for
# anyone else). Wine's check of a server name matches DNS names only, not IP addresses, so
# the client reaches the stand-in as "localhost" (a name its certificate holds too). Passes
# once the client's own day file records its main screen's start-up chores and the one-time
# import of the earlier folder (left as it was), and the main loop has fetched the node's status and income from the stand-in over HTTPS. The stand-in offers a
# newer version, so the home page starts under the update dialog: that screen is saved to
# <picture.png>. The dialog is then closed as a user closes it, with a click at its close mark
# sent to the X server that Wine's window lives in, and the whole home page is saved to
# <home picture.png>; the check fails when the dialog does not go.
set -eu
folder=$1
trevasn=$2
pellisk=$3
apps=$4
fake_api=$5
trusting_test_ca=$6
language=$7
picture=$8
home_picture=$9

work=$(mktemp -d)
logs=
api=
client=
stop() {
  [ -z "$client" ] || kill "$client" 2>/dev/null || true
  [ -z "$api" ] || kill "$api" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap stop EXIT

fail() {
  echo "FAIL: $1"
  echo "--- the client's output"
  cat "$work/client.log" 2>/dev/null || true
  echo "--- the client's day files"
  cat "$logs"/*.log 2>/dev/null || true
  echo "--- the API stand-in's output"
  cat "$work/api.log" 2>/dev/null || true
  exit 1
}

[ -x "$fake_api" ] || fail "the API stand-in of the Linux build is missing ($fake_api): scripts/build makes it"

"$fake_api" --port 0 >"$work/api.log" 2>&1 &
api=$!
for _ in $(seq 100); do
  grep -q "listening on" "$work/api.log" 2>/dev/null && break
  sleep 0.1
done
url=$(sed -n 's/^fake_api listening on \(https:[^ ]*\) (CA \(.*\))$/\1/p' "$work/api.log")
ca=$(sed -n 's/^fake_api listening on \(https:[^ ]*\) (CA \(.*\))$/\2/p' "$work/api.log")
[ -n "$url" ] || fail "the API stand-in did not start"
port=${url##*:}
port=${port%%/*}

# The install folder as the installer lays it out: the program, its DLLs and plug-ins, its
# assets; the shipped configuration names the stand-in's fixed port, here the free one.
install="$WINEPREFIX/drive_c/Program Files/Zelto Network"
mkdir -p "$install"
cp "$folder"/*.exe "$folder"/*.dll "$install/"
for sub in platforms styles tls imageformats iconengines assets; do
  [ -d "$folder/$sub" ] && cp -r "$folder/$sub" "$install/"
done
sed "s/127\.0\.0\.1:18443/localhost:$port/g" "$folder/assets/configs/config.toml" \
  >"$install/assets/configs/config.toml"
cp "$trevasn"/*.dll "$install/"
mkdir -p "$work/storage-state"
FAKE_TREVASN_STATE=$(winepath -w "$work/storage-state")
export FAKE_TREVASN_STATE

# The agent's work folder as the installer lays it out beside the install folder (the
# first start copies it into the profile), with the node id the agent writes on its first
# run: the main loop asks for that node's status and income.
agent="$WINEPREFIX/drive_c/Program Files/zelto_network_agent"
mkdir -p "$agent/.zeltoagent"
cp "$pellisk" "$agent/pellisk.exe"
cp -r "$apps" "$agent/apps"
printf 'wine-node-1\n' >"$agent/.zeltoagent/agent_id"

# The client makes its own folder below ProgramData (the prefix is new); the language comes
# from the one-shot language file in the install folder, as the installer leaves it.
printf '%s\n' "$language" >"$install/userlanguage.txt"
machine=$(winepath -u 'C:\ProgramData' 2>/dev/null)
logs="$machine/com.example/zelto_network/logs"
# What an earlier version left in the user's roaming folder, imported once at this first
# start and left as it is.
roaming=$(winepath -u 'C:\users\'"$(id -un)"'\AppData\Roaming' 2>/dev/null)
earlier="$roaming/com.example/zelto_network"
mkdir -p "$earlier"
printf '{"check_vpm":true}\n' >"$earlier/shared_preferences.json"

"$trusting_test_ca" "$ca" wine "$install/zelto_network.exe" >"$work/client.log" 2>&1 &
client=$!
# The main screen's start-up chores end in one record of the client's day file (what the
# logs tab shows a user); a Windows GUI program's console output is not what to wait on.
shown=
for _ in $(seq 1200); do
  if cat "$logs"/storage-*.log 2>/dev/null | grep -q '【Index】'; then
    shown=1
    break
  fi
  kill -0 "$client" 2>/dev/null || fail "the client ended before showing its main screen"
  sleep 0.1
done
[ -n "$shown" ] || fail "no main screen within 120 s"
cat "$logs"/*.log 2>/dev/null | grep -F 'earlier folder import from' |
  grep -qF ': 1 preference(s), no repository' ||
  fail "the earlier per-user folder was not imported in the first phase"
[ -f "$machine/com.example/zelto_network/earlier_folder_import.json" ] &&
  [ "$(cat "$earlier/shared_preferences.json")" = '{"check_vpm":true}' ] ||
  fail "the import left no record or changed the earlier folder"

# The home page's figures come from the stand-in: the main loop asks for the status and the
# income of the node the agent's work folder names. The version check finds the newer
# version the stand-in offers.
for _ in $(seq 300); do
  grep -q "^fake_api: /api/network/node_info$" "$work/api.log" &&
    grep -q "^fake_api: /api/network/node_incomes$" "$work/api.log" &&
    grep -q "^fake_api: /api/v2/app_version$" "$work/api.log" && break
  sleep 0.1
done
grep -q "^fake_api: /api/network/node_info$" "$work/api.log" ||
  fail "the node's status was never fetched"
grep -q "^fake_api: /api/network/node_incomes$" "$work/api.log" ||
  fail "the node's income was never fetched"
grep -q "^fake_api: /api/v2/app_version$" "$work/api.log" ||
  fail "the client never checked for a newer version"

# The window (titled "Zelto Network") as X sees it; Wine keeps a top-level window's frame out
# of its X window when no window manager runs, so the X window is the client area. Its
# geometry comes as X, Y, WIDTH and HEIGHT.
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Zelto Network$' 2>/dev/null | head -1) ||
  fail "the client's window did not show within 60 s"
[ -n "$window" ] || fail "the client's window did not show within 60 s"
eval "$(xdotool getwindowgeometry --shell "$window")"
# The update panel, 500 by 450 pixels, in the middle of the window; its close mark, an
# 18-pixel cross with 6 pixels of padding, 14 pixels in from its top right corner.
panel_x=$((X + (WIDTH - 500) / 2))
panel_y=$((Y + (HEIGHT - 450) / 2))
close_x=$(((WIDTH - 500) / 2 + 500 - 14 - 15))
close_y=$(((HEIGHT - 450) / 2 + 14 + 15))

# A few turns more for the figures to be painted, then the picture.
sleep 3
mkdir -p "$(dirname "$picture")"
xwd -root -silent | convert xwd:- "png:$picture"
echo "main screen shown with the node's status and income; picture: $picture"
grep "home page shown" "$work/client.log" || true

# The panel's left margin holds nothing but the panel's own fill (#181818), over a window
# that the dialog's shade darkens.
margin=$(convert "$picture" -crop "24x330+$((panel_x + 8))+$((panel_y + 60))" +repage \
  -format '%k %[hex:p{0,0}]' info:)
[ "$margin" = "1 181818" ] || fail "no update dialog over the home page (its margin: $margin)"

panel_area="500x450+$panel_x+$panel_y"
convert "$picture" -crop "$panel_area" +repage "$work/dialog.png"
xdotool mousemove --window "$window" "$close_x" "$close_y" click 1
# The pointer leaves the window, so that nothing of the page is shown as hovered.
read -r screen_width screen_height <<EOF
$(xdotool getdisplaygeometry)
EOF
xdotool mousemove "$((screen_width - 1))" "$((screen_height - 1))"
# The dialog has gone once most of its area has changed: the page beneath shows, no longer
# shaded. A dialog that stayed changes at most where its close mark or its action is.
closed=
for _ in $(seq 100); do
  sleep 0.1
  xwd -root -silent | convert xwd:- "png:$work/home.png"
  convert "$work/home.png" -crop "$panel_area" +repage "$work/home-area.png"
  changed=$(compare -metric AE -fuzz 1% "$work/dialog.png" "$work/home-area.png" null: 2>&1) || true
  if [ "${changed%%.*}" -gt $((500 * 450 / 10)) ] 2>/dev/null; then
    closed=1
    break
  fi
done
[ -n "$closed" ] || fail "the update dialog did not close at a click on its close mark (${changed:-no} of its pixels changed)"
# A turn more for the page to be painted whole, then the picture.
sleep 1
xwd -root -silent | convert xwd:- "png:$home_picture"
echo "update dialog closed ($changed of its pixels changed); picture: $home_picture"
