#!/usr/bin/env bash
# Times pellisk against GNU grep doing the same extraction and against cat of the same
# files (the read floor), on a generated tree, warm cache, several runs each.
# usage: bench/pellisk/run.sh [build-folder] [runs]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
runs=${2:-7}
tree=${PELLISK_BENCH_TREE:-/tmp/pellisk-bench-tree}

cmake --build "$build" --target pellisk pellisk_bench_tree >/dev/null
if [ ! -d "$tree" ]; then
  "$build/bench/pellisk/pellisk_bench_tree" "$tree"
fi
du -sh "$tree" | sed 's/^/tree: /'

pellisk() { "$build/pellisk/pellisk" "$tree" > /dev/null; }
grepper() { LC_ALL=C grep -rhoP --include='*.bat' '(?i)set\s+"VM_NAME=\K.*?(?=")' "$tree" > /dev/null; }
catter() { find "$tree" -name '*.bat' -type f -print0 | xargs -0 cat > /dev/null; }

# The outputs must agree before the times mean anything.
if ! cmp -s <("$build/pellisk/pellisk" "$tree" | sort) \
            <(LC_ALL=C grep -rhoP --include='*.bat' '(?i)set\s+"VM_NAME=\K.*?(?=")' "$tree" | sort); then
  echo "pellisk and grep disagree on the names" >&2
  exit 1
fi

median_ms() {
  local fn=$1 times=()
  $fn  # warm the cache
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s%N)
    $fn
    end=$(date +%s%N)
    times+=($(( (end - start) / 1000000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p"
}

p=$(median_ms pellisk)
g=$(median_ms grepper)
c=$(median_ms catter)
echo "median of $runs runs: pellisk ${p} ms, grep ${g} ms, cat ${c} ms"
awk -v p="$p" -v g="$g" -v c="$c" 'BEGIN {
  printf "pellisk/grep %.2f (goal < 1), pellisk/cat %.2f (goal <= 1.5)\n", p / g, p / (c > 0 ? c : 1) }'
