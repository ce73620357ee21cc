#!/usr/bin/env bash
# The UI loop's longest stall while the storage library makes a 10-second call and 1,000
# state calls wait behind it, through the library worker and, as the peer, on the UI
# thread itself (about 25 seconds). Goal: no stall over 16 ms.
# usage: bench/storage/run.sh [build-folder] [queued calls] [long call seconds]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build}")
cmake --build "$build" --target storage_ui_stall fake_trevasn >/dev/null
"$build/bench/storage/storage_ui_stall" "$build/testing/fake_trevasn/fake_trevasn/libtrevasn.so" "${2:-1000}" "${3:-10}"
