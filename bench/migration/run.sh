#!/usr/bin/env bash
# A storage-folder migration of a generated folder (2,000 nested files, 1 GiB) through
# the product's migration code and the Windows stand-ins' xcopy, alone and followed by
# the migration dialog's progress, against a plain `cp -r` of the same folder, in turns,
# medians printed (about a minute). Goals: the progress adds under 5 %, the UI loop
# never stalls over 16 ms. Needs 3 GiB free in the parent folder; the data is removed.
# usage: bench/migration/run.sh [build-folder] [runs] [files] [MiB] [parent folder]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build}")
runs=${2:-5}
files=${3:-2000}
mib=${4:-1024}
work=$(mktemp -d "${5:-${TMPDIR:-/tmp}}/migration-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cmake --build "$build" --target migration_bench >/dev/null
QT_QPA_PLATFORM=offscreen "$build/bench/migration/migration_bench" "$work" "$files" "$mib" "$runs" \
  2> >(grep -v -e "propagateSizeHints" -e "^path=" -e "XDG_RUNTIME_DIR" >&2)
