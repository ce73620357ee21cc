#!/usr/bin/env bash
# usage: bench/pellisk/time_runs.sh <runs> <command> [args...]
# Runs the command <runs> times with its output discarded and prints each wall time in ms.
set -euo pipefail
runs=$1
shift
for _ in $(seq "$runs"); do
  start=$(date +%s%N)
  "$@" > /dev/null
  end=$(date +%s%N)
  echo $(( (end - start) / 1000000 ))
done
