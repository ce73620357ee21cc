#!/usr/bin/env bash
# A shell's output end to end: 50 MB of mixed output (coloured listing and log lines, CJK
# text) printed by `cat` in an interactive shell over SSH into the terminal model and view
# (offscreen), against `ssh ... cat FILE > /dev/null` over the same sshd on loopback.
# Builds kestrovan_ssh_terminal_bench in the build folder (default build/).
#
#   bench/ssh_terminal/run.sh [BUILD_DIR] [MEGABYTES] [RUNS]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../../build}" && pwd)"
megabytes="${2:-50}"
runs="${3:-3}"
cmake --build "$build" --target kestrovan_ssh_terminal_bench kestrovan_test_certs > /dev/null
program="$build/bench/ssh_terminal/kestrovan_ssh_terminal_bench"
key_source="$build/testing/fake_kestrovand/certs/ssh-instance.key"
for needed in "$program" "$key_source" /usr/sbin/sshd; do
  [[ -e "$needed" ]] || { echo "missing $needed (install openssh-server)" >&2; exit 1; }
done

work="$(mktemp -d)"
trap '[[ -f "$work/sshd.pid" ]] && kill "$(cat "$work/sshd.pid")" 2>/dev/null; rm -rf "$work"' EXIT
install -m 600 "$key_source" "$work/key"
ssh-keygen -y -f "$work/key" > "$work/authorized_keys"
ssh-keygen -q -t ed25519 -N "" -f "$work/host_key"
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
cat > "$work/sshd_config" <<CONFIG
Port $port
ListenAddress 127.0.0.1
HostKey $work/host_key
PidFile $work/sshd.pid
AuthorizedKeysFile $work/authorized_keys
UsePAM no
StrictModes no
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
PrintMotd no
CONFIG
# sshd run by root wants its privilege-separation folder, made by the system's service.
[[ $EUID -ne 0 || -d /run/sshd ]] || install -d -m 755 /run/sshd
/usr/sbin/sshd -f "$work/sshd_config" -E "$work/sshd.log"
for _ in $(seq 100); do [[ -f "$work/sshd.pid" ]] && break; sleep 0.05; done

python3 - "$work/output.txt" "$megabytes" <<'PY'
import random, sys
path, megabytes = sys.argv[1], float(sys.argv[2])
random.seed(7)
names = ["bin", "boot", "etc", "home", "readme.md", "build.sh", "archive.tar.gz", "photo.png"]
colours = ["01;34", "0", "01;32", "01;31", "01;35"]
lines, size, n = [], 0, 0
while size < megabytes * 1e6:
    kind = n % 6
    if kind < 3:
        line = f"-rw-r--r-- 1 user user {random.randint(0, 99999):>6} Dec 16 08:15 \x1b[{random.choice(colours)}m{random.choice(names)}\x1b[0m"
    elif kind < 5:
        line = f"\x1b[2m2026-12-16T08:15:{n % 60:02}\x1b[0m \x1b[1;33mWARN\x1b[0m request {random.randint(0, 1 << 30)} took {random.randint(1, 999)} ms"
    else:
        line = f"\u4e2d\u6587\u8f93\u51fa \u7b2c{n}\u884c \u6d4b\u8bd5\u6587\u672c \x1b[36m\u5b8c\u6210\x1b[0m"
    data = (line + "\n").encode()
    lines.append(data)
    size += len(data)
    n += 1
open(path, "wb").write(b"".join(lines))
PY

echo "Shell output end to end: $megabytes MB through sshd on loopback, $runs runs"
printf '%-4s %12s %18s %7s %10s %9s\n' "run" "ssh cat (s)" "shell + view (s)" "ratio" "UI CPU s" "UI share"
for run in $(seq "$runs"); do
  line="$(QT_QPA_PLATFORM=offscreen "$program" --sshd-port "$port" --key "$work/key" \
          --file "$work/output.txt" --user "$(id -un)" 2>/dev/null)"
  field() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<<"$line"; }
  printf '%-4s %12s %18s %7s %10s %9s\n' "$run" "$(field ssh_cat_s)" "$(field shell_view_s)" \
    "$(field ratio)" "$(field ui_cpu_s)" "$(field ui_cpu_share)"
done
echo "Load average: $(uptime | sed 's/.*load average: //')"
