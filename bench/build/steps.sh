#!/usr/bin/env bash
# The steps of a build and their summed time by kind, from ninja's log of the build folder:
# a build's cost in CPU-seconds, whatever the parallelism it ran with. Run it on a build
# that started from an empty folder, with the compiler cache off.
#
#   bench/build/steps.sh [BUILD_DIR]
set -euo pipefail

log="${1:-build}/.ninja_log"
[[ -f "$log" ]] || { echo "no $log" >&2; exit 1; }

# A step with several outputs has a line for each; its command's hash tells them apart.
awk -F'\t' '
  NR == 1 || seen[$1 FS $2 FS $5]++ { next }
  {
    out = $4; s = ($2 - $1) / 1000
    if (out ~ /autogen\/timestamp$/) kind = "automatic moc and uic"
    else if (out ~ /mocs_compilation\.cpp\.o$/) kind = "moc compilation"
    else if (out ~ /\.(gch|pch)$/) kind = "precompiled headers"
    else if (out ~ /\.o(bj)?$/ && out ~ /(^|\/)tests?\//) kind = "test objects"
    else if (out ~ /\.o(bj)?$/ && out ~ /^testing\//) kind = "stand-in objects"
    else if (out ~ /\.o(bj)?$/ && out ~ /^bench\//) kind = "benchmark objects"
    else if (out ~ /\.o(bj)?$/) kind = "product objects"
    else if (out ~ /\.(a|so|exe)$/ || out !~ /\./) kind = "links"
    else kind = "other"
    sum[kind] += s; count[kind]++; total += s; steps++
  }
  END {
    n = split("product objects,test objects,stand-in objects,benchmark objects,precompiled headers," \
              "automatic moc and uic,moc compilation,links,other", kinds, ",")
    for (i = 1; i <= n; i++)
      if (kinds[i] in sum) printf "%-24s %5d steps %8.0f s\n", kinds[i], count[kinds[i]], sum[kinds[i]]
    printf "%-24s %5d steps %8.0f s\n", "all", steps, total
  }' "$log"
