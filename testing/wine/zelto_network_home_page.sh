#!/bin/sh
# usage: zelto_network_home_page.sh <program folder> <trevasn folder> <pellisk.exe> <apps folder>
#                                   <fake_api> <trusting_test_ca> <en|zh> <picture.png>
#
# Starts the Windows node client under Wine as the demo starts the Linux one, inside a Wine
# prefix with a display of its own (run_in_own_wine_prefix.sh --display): installed under
# C:\Program Files with the storage library's stand-in (trevasn.dll and what it needs, its
# state in a fresh folder) and its shipped configuration pointed at the API stand-in (the
# Linux program) on loopback, the agent's work folder beside it as the installer lays it out
# (pellisk.exe and the batch files) with the node id the agent has written, a fresh profile
# whose stored language is <en|zh>, and the stand-in's test authority among the roots Wine's
# certificate store reads from the machine (through trusting_test_ca, so nothing changes for
# anyone else). Wine's check of a server name matches DNS names only, not IP addresses, so
# the client reaches the stand-in as "localhost" (a name its certificate holds too). Passes
# once the client's own day file records its main screen's start-up chores and the main loop
# has fetched the node's status and income from the stand-in over HTTPS; the screen is then
# saved to <picture.png>.
set -eu
folder=$1
trevasn=$2
pellisk=$3
apps=$4
fake_api=$5
trusting_test_ca=$6
language=$7
picture=$8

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

# A fresh profile (the prefix is new) with the language stored.
profile=$(winepath -u 'C:\users\'"$(id -un)"'\AppData\Roaming' 2>/dev/null)
mkdir -p "$profile/com.example/zelto_network"
case $language in
  zh) printf '{"langCode":"zh","countryCode":"CN"}\n' ;;
  *) printf '{"langCode":"en","countryCode":"US"}\n' ;;
esac >"$profile/com.example/zelto_network/shared_preferences.json"
logs="$profile/com.example/zelto_network/logs"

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

# The home page's figures come from the stand-in: the main loop asks for the status and the
# income of the node the agent's work folder names.
for _ in $(seq 300); do
  grep -q "^fake_api: /api/network/node_info$" "$work/api.log" &&
    grep -q "^fake_api: /api/network/node_incomes$" "$work/api.log" && break
  sleep 0.1
done
grep -q "^fake_api: /api/network/node_info$" "$work/api.log" ||
  fail "the node's status was never fetched"
grep -q "^fake_api: /api/network/node_incomes$" "$work/api.log" ||
  fail "the node's income was never fetched"

# A few turns more for the figures to be painted, then the picture.
sleep 3
mkdir -p "$(dirname "$picture")"
xwd -root -silent | convert xwd:- "png:$picture"
echo "main screen shown with the node's status and income; picture: $picture"
grep "home page shown" "$work/client.log" || true
