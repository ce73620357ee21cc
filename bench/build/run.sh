#!/usr/bin/env bash
# A cold build and test run: CI's entry (`.ci/run`) in a fresh clone of this checkout's
# HEAD (commit what you want measured), with the compiler cache off, pinned to the first
# CPUS processors. Prints the wall time of the run, of its build (configure and the
# Windows cross build included) and of its tests; the number of tests; the build's steps
# and their summed time by kind (bench/build/steps.sh: CPU-seconds, which divided by CPUS
# forecast the build's wall time); the CPU time of the whole run, which the machine's
# other load hardly changes (divided by CPUS, the least wall time an idle machine needs);
# and the machine's load over the run, sampled each minute, since a shared machine slows
# the wall time down. Like CI on a fresh machine, the run starts without the Windows
# libraries' prefix and restores it from ../shared/windows-deps. Needs GNU time
# (/usr/bin/time) and taskset.
#
#   bench/build/run.sh [CPUS] [PARENT_FOLDER]
#
# The clone's build folders are removed at the end; its log and build logs are kept in a
# folder under PARENT_FOLDER (default: the temporary folder), named in the output.
set -euo pipefail

cpus="${1:-2}"
parent="${2:-${TMPDIR:-/tmp}}"
root="$(cd "$(dirname "$0")/../.." && pwd)"
available="$(nproc --all)"
if ! [[ "$cpus" =~ ^[1-9][0-9]*$ ]] || ((cpus > available)); then
  echo "CPUS must be a number from 1 to $available" >&2
  exit 2
fi

work="$(mktemp -d "$parent/cold-build.XXXXXX")"
clone="$work/suite"
git clone --quiet --no-hardlinks "$root" "$clone"
commit="$(git -C "$clone" rev-parse --short HEAD)"
# As CI lays it out: shared/ beside the clone, and no Windows libraries' prefix yet, so the run
# restores it from the cache there (into a place of its own, its paths moved).
if [[ -d "$root/../shared" ]]; then
  ln -s "$(cd "$root/../shared" && pwd)" "$work/shared"
fi
export SUITE_WINDOWS_DEPS="$work/windows-deps"

sample_load() {
  while :; do
    cut -d' ' -f1 /proc/loadavg >> "$work/load"
    sleep 60
  done
}
sample_load &
sampler=$!
trap 'kill "$sampler" 2>/dev/null || true' EXIT

echo "cold run of $commit on CPUs 0-$((cpus - 1)) of $available, compiler cache off; log: $work/run.log"
load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
start="$(date +%s)"
status=0
(cd "$clone" && CCACHE_DISABLE=1 CI=true /usr/bin/time -f '%U %S' -o "$work/cpu" \
  taskset -c "0-$((cpus - 1))" bash .ci/run) > "$work/run.log" 2>&1 || status=$?
end="$(date +%s)"
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"

# The build ends with the last step ninja records; the tests run after it.
built="$(stat -c %Y "$clone/build/.ninja_log" 2>/dev/null || echo "$end")"
for folder in "$clone"/build*/; do
  [[ -f "$folder/.ninja_log" ]] || continue
  name="$(basename "$folder")"
  cp "$folder/.ninja_log" "$work/$name.ninja_log"
  "$root/bench/build/steps.sh" "$folder" > "$work/$name.steps"
done
tests="$(cd "$clone/build" 2>/dev/null && ctest -N | tail -1 || echo "no tests listed")"

minutes() { printf '%d min %02d s' $(($1 / 60)) $(($1 % 60)); }
echo "date:        $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "result:      $([[ $status == 0 ]] && echo green || echo "failed (exit $status)")"
echo "whole run:   $(minutes $((end - start)))"
echo "build:       $(minutes $((built - start)))"
echo "tests:       $(minutes $((end - built)))"
echo "test count:  $tests"
# GNU time writes the exit status first when it is not zero.
cpu_seconds="$(tail -n 1 "$work/cpu" | awk '{ printf "%.0f", $1 + $2 }')"
echo "CPU time:    $cpu_seconds s; divided by $cpus: $(minutes $((cpu_seconds / cpus)))"
echo "load:        before $load_before, after $load_after, mean $(awk '{ s += $1 } END { printf "%.1f", s / NR }' "$work/load") (1-minute averages)"
for steps in "$work"/*.steps; do
  echo "steps of $(basename "$steps" .steps) (summed time):"
  sed 's/^/  /' "$steps"
done
tail -3 "$work/run.log"

rm -rf "$clone" "$SUITE_WINDOWS_DEPS" "$SUITE_WINDOWS_DEPS-build"
exit "$status"
