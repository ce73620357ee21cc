#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer (the "fuzz" preset) and runs each one
# for the given number of seconds (default 60), a few at a time, starting from a copy of
# its seed corpus. Prints executions per second and what each run found; inputs that
# broke a promise are kept in the work folder it names. Fails when any target found one.
#
#   bench/fuzz/run.sh [seconds] [target ...]
set -euo pipefail

seconds=${1:-60}
shift || true
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
jobs=${FUZZ_JOBS:-$(( ($(nproc) + 1) / 2 ))}

launcher=()
if command -v ccache > /dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake --preset fuzz -S "$root" -B "$build" "${launcher[@]}" > /dev/null
cmake --build "$build" --target fuzz_targets

if [[ $# -gt 0 ]]; then
    targets=("$@")
else
    targets=()
    for source in "$root"/bench/fuzz/*_fuzz.cpp; do
        name=$(basename "$source" _fuzz.cpp)
        targets+=("$name")
    done
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/fuzz.XXXXXX")
echo "fuzzing ${#targets[@]} targets for ${seconds} s each, ${jobs} at a time; work folder $work"

run_one() {
    local name=$1
    local corpus="$work/$name/corpus"
    mkdir -p "$corpus" "$work/$name/found"
    cp "$root/bench/fuzz/corpus/$name/"* "$corpus/"
    # Each run gets a state folder of its own for what the readers write (preferences,
    # unpacked archives) so that parallel runs never meet.
    TMPDIR="$work/$name" "$build/bench/fuzz/${name}_fuzz" "$corpus" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
        -print_final_stats=1 -artifact_prefix="$work/$name/found/" \
        > "$work/$name/log.txt" 2>&1
}
export -f run_one
export work root build seconds

status=0
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}' || status=$?

printf '\n%-18s %12s %10s %8s  %s\n' target executions exec/s corpus found
for name in "${targets[@]}"; do
    log="$work/$name/log.txt"
    runs=$(grep 'stat::number_of_executed_units:' "$log" | awk '{print $2}' | tail -1)
    rate=$(grep 'stat::average_exec_per_sec:' "$log" | awk '{print $2}' | tail -1)
    size=$(find "$work/$name/corpus" -type f | wc -l)
    found=$(find "$work/$name/found" -type f | wc -l)
    printf '%-18s %12s %10s %8s  %s\n' "$name" "${runs:-?}" "${rate:-?}" "$size" \
        "$([[ $found -eq 0 ]] && echo clean || echo "$found input(s) in $work/$name/found")"
done
exit "$status"
