#!/usr/bin/env bash
# Times pellisk on a generated tree, warm cache, against ripgrep and GNU grep doing the
# same extraction and against cat of the same files (the read floor), each on all the
# processors and under `taskset -c 0`. The tools take turns run by run, so that load
# from elsewhere falls on all of them alike; medians are printed, with the load.
# With a Windows build beside it, pellisk.exe is timed under Wine on the same tree.
# usage: bench/pellisk/run.sh [build-folder] [runs] [windows-build-folder]
# (set the Windows build folder to one without pellisk.exe to leave Wine out)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
runs=${2:-9}
# The whole Windows build's folder, else the console-only one's.
windows_build=build-windows-mingw
[ -e "$windows_build/pellisk/pellisk.exe" ] || windows_build=build-windows-mingw-console
windows_exe=${3:-$windows_build}/pellisk/pellisk.exe
tree=${PELLISK_BENCH_TREE:-/tmp/pellisk-bench-tree}
timer=bench/pellisk/time_runs.sh

if ! command -v rg >/dev/null 2>&1; then
  echo "ripgrep is missing: run scripts/install-deps" >&2
  exit 1
fi
cmake --build "$build" --target pellisk pellisk_bench_tree >/dev/null
if [ ! -d "$tree" ]; then
  "$build/bench/pellisk/pellisk_bench_tree" "$tree"
fi
du -sh "$tree" | sed 's/^/tree: /'

expression='(?i)set\s+"VM_NAME=(.*?)"'
pellisk=("$build/pellisk/pellisk" "$tree")
ripgrep=(rg --no-ignore --hidden -g '*.bat' -N -I -o -r '$1' "$expression" "$tree")
grepper=(env LC_ALL=C grep -rhoP --include='*.bat' '(?i)set\s+"VM_NAME=\K.*?(?=")' "$tree")
# cat takes a buffer for each file, and glibc gives one that large back to the system each
# time, which here costs more than the reads: these tunables keep it in the heap.
catter=(env GLIBC_TUNABLES=glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=268435456
        sh -c 'find "$1" -name "*.bat" -type f -print0 | xargs -0 cat' sh "$tree")

# The outputs must agree before the times mean anything (ripgrep's order is its own).
names=$("${pellisk[@]}" | sort | md5sum)
for peer in ripgrep grepper; do
  declare -n command=$peer
  if [ "$("${command[@]}" | sort | md5sum)" != "$names" ]; then
    echo "pellisk and $peer disagree on the names" >&2
    exit 1
  fi
done

labels=(pellisk pellisk_1 ripgrep ripgrep_1 grep cat)
run_tool() {
  case $1 in
    pellisk) "$timer" 1 "${pellisk[@]}" ;;
    pellisk_1) "$timer" 1 taskset -c 0 "${pellisk[@]}" ;;
    ripgrep) "$timer" 1 "${ripgrep[@]}" ;;
    ripgrep_1) "$timer" 1 taskset -c 0 "${ripgrep[@]}" ;;
    grep) "$timer" 1 "${grepper[@]}" ;;
    cat) "$timer" 1 "${catter[@]}" ;;
  esac
}
median() { tr ' ' '\n' | sed '/^$/d' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

declare -A times
for label in "${labels[@]}"; do run_tool "$label" >/dev/null; done  # warm the cache
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors"
for _ in $(seq "$runs"); do
  for label in "${labels[@]}"; do times[$label]+=" $(run_tool "$label")"; done
done
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"

declare -A ms
for label in "${labels[@]}"; do
  ms[$label]=$(echo "${times[$label]}" | median)
  printf '%-10s median %5d ms   runs:%s\n' "$label" "${ms[$label]}" "${times[$label]}"
done
awk -v p="${ms[pellisk]}" -v p1="${ms[pellisk_1]}" -v r="${ms[ripgrep]}" -v r1="${ms[ripgrep_1]}" \
    -v g="${ms[grep]}" -v c="${ms[cat]}" 'function ratio(a, b) { return a / (b > 0 ? b : 1) } BEGIN {
  printf "all processors: pellisk/ripgrep %.2f (goal <= 1), pellisk/grep %.2f, pellisk/cat %.2f\n",
         ratio(p, r), ratio(p, g), ratio(p, c)
  printf "one processor:  pellisk/ripgrep %.2f, pellisk/grep %.2f, pellisk/cat %.2f\n",
         ratio(p1, r1), ratio(p1, g), ratio(p1, c) }'

if [ -x "$windows_exe" ] && command -v wine >/dev/null 2>&1; then
  wine_runs=$(( runs < 3 ? runs : 3 ))  # a run takes seconds: Wine's file calls all pass its server
  wine_times=$(testing/wine/run_in_own_wine_prefix.sh "$build/wine/pellisk-template" \
    "$timer" "$wine_runs" wine "$windows_exe" "$tree" | tr '\n' ' ')
  w=$(echo "$wine_times" | median)
  printf '%-10s median %5d ms   runs: %s\n' "wine" "$w" "$wine_times"
  awk -v w="$w" -v p="${ms[pellisk]}" -v r="${ms[ripgrep]}" 'BEGIN {
    printf "pellisk.exe under Wine: %.2f x native pellisk, %.2f x ripgrep\n", w / p, w / r }'
fi
