#!/usr/bin/env bash
# The Windows libraries' prefix rules, on a prefix of markers alone (nothing is built): a package
# is present only for its current recipe, a marker from before the stamps counts as built by the
# first-stamped recipes, and a restored cache names its new place in every text file.
set -euo pipefail
script=$(cd "$(dirname "$0")/.." && pwd)/windows-deps
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() { # check DESCRIPTION EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAIL: $1: wanted '$2', got '$3'"; failures=$((failures + 1)); fi
}
status() { SUITE_WINDOWS_DEPS=$1 "$script" --status && echo present || echo missing; }

export SUITE_WINDOWS_DEPS=$work/prefix
mapfile -t recipes < <("$script" --recipes)
stamp_all() { # stamp_all FOLDER: every package stamped with its current recipe
  mkdir -p "$1/.built"
  local line
  for line in "${recipes[@]}"; do
    printf 'recipe %s\nbuilt in 0m01s\n' "${line#* }" >"$1/.built/${line%% *}"
  done
}

check "no prefix" missing "$(status "$work/none")"

stamp_all "$work/current"
check "every package stamped with its current recipe" present "$(status "$work/current")"
rm "$work/current/.built/qtsvg"
check "one package missing" missing "$(status "$work/current")"

stamp_all "$work/changed"
printf 'recipe %s\n' 0000 >"$work/changed/.built/qtbase"
check "one package stamped with another recipe" missing "$(status "$work/changed")"

# Markers that hold only a build time, as a prefix made before the stamps.
adopted=$(dirname "$script")/windows-deps.d/first-stamped-recipes
mkdir -p "$work/legacy/.built"
for line in "${recipes[@]}"; do echo 1m00s >"$work/legacy/.built/${line%% *}"; done
if diff <(grep -v '^#' "$adopted") <(printf '%s\n' "${recipes[@]}") >/dev/null; then
  check "a prefix from before the stamps, adopted" present "$(status "$work/legacy")"
else
  # A recipe changed since the first stamps: what it names is built again.
  check "a prefix from before the stamps, a recipe changed since" missing "$(status "$work/legacy")"
fi

# A cache built elsewhere, restored here: its text files name the new place, and a second
# restore leaves an existing prefix alone.
built=/home/builder/.cache/zelto-suite/windows-deps
mkdir -p "$work/cache/windows-deps/lib/pkgconfig" "$work/cache/windows-deps/lib/cmake/Qt6"
printf 'prefix=%s\nlibdir=${prefix}/lib\n' "$built" >"$work/cache/windows-deps/lib/pkgconfig/zlib.pc"
printf 'set(QT_SOURCE "%s-build/src/qt6-base")\nset(P "%s")\n' "$built" "$built" \
  >"$work/cache/windows-deps/lib/cmake/Qt6/qt.toolchain.cmake"
tar -cJf "$work/cache.tar.xz" -C "$work/cache" windows-deps
target="$work/restored & [x]/windows-deps"
SUITE_WINDOWS_DEPS=$target "$script" --restore "$work/cache.tar.xz" >/dev/null
check "restored: the .pc names the new place" "prefix=$target" "$(head -n 1 "$target/lib/pkgconfig/zlib.pc")"
check "restored: the build folder moves beside it" "set(QT_SOURCE \"$target-build/src/qt6-base\")" \
  "$(head -n 1 "$target/lib/cmake/Qt6/qt.toolchain.cmake")"
check "restored: nothing names the old place" "" "$(grep -rlF "$built" "$target" || true)"
echo 'kept' >"$target/marker"
SUITE_WINDOWS_DEPS=$target "$script" --restore "$work/cache.tar.xz" >/dev/null
check "a second restore leaves the prefix" kept "$(cat "$target/marker")"
check "a cache that holds no prefix is refused" refused \
  "$(SUITE_WINDOWS_DEPS=$work/other "$script" --restore "$work/none.tar.xz" >/dev/null 2>&1 && echo restored || echo refused)"

[ "$failures" -eq 0 ] && echo "windows-deps rules: all passed" || { echo "windows-deps rules: $failures failed"; exit 1; }
