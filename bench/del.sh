#!/usr/bin/env bash
# Times vldel deleting one version from a large archive next to cp of the
# same file, and prints the ratios.
#
# The archive comes from delbench (tools/del): BENCH_LINES lines in the
# first version and BENCH_VERSIONS versions, each the one before with three
# lines changed and one added, every version with its own address table.
# Each deletion runs on a fresh copy of the archive (already in the page
# cache, as the source of cp is); the best of BENCH_ROUNDS runs is taken for
# every figure. After the timed runs one result is checked with vlfixture.
#
# vldel makes its new file durable before it swaps it in (fsync of the file
# and of the directory), which cp does not, so the figures are given against
# cp and against cp followed by an fsync of the copy. The run is made on the
# temporary directory's file system and, when /dev/shm exists, once more on
# memory (where fsync costs nothing), which shows the cost of the work alone.
#
#   bench/del.sh BUILD_DIR
set -euo pipefail

build=$(cd "${1:?usage: bench/del.sh BUILD_DIR}" && pwd)
vldel=$build/tools/del/vldel
delbench=$build/tools/del/delbench
vlfixture=$build/tests/fixture/vlfixture
lines=${BENCH_LINES:-30000}
versions=${BENCH_VERSIONS:-120}
rounds=${BENCH_ROUNDS:-5}
for prog in "$vldel" "$delbench"; do
  [ -x "$prog" ] || { echo "missing $prog (build vldel and delbench first)" >&2; exit 2; }
done

work=
cleanup() { if [ -n "$work" ]; then chmod -R u+w "$work"; rm -rf "$work"; fi; }
trap cleanup EXIT

now() { date +%s%N; }
best=
# best_of SETUP COMMAND...: runs SETUP and then times COMMAND, $rounds times;
# leaves the fastest time in nanoseconds in $best.
best_of() {
  local setup=$1
  shift
  best=
  for ((r = 0; r < rounds; r++)); do
    $setup
    local t0 t1 d
    t0=$(now)
    "$@" > /dev/null
    t1=$(now)
    d=$((t1 - t0))
    if [ -z "$best" ] || [ "$d" -lt "$best" ]; then best=$d; fi
  done
}

fresh_archive() {
  chmod -R u+w "$work/run" 2> /dev/null || true
  rm -rf "$work/run"
  mkdir -p "$work/run/VLVCS"
  cp "$work/master" "$work/run/VLVCS/BIG.C_V"
  cat "$work/run/VLVCS/BIG.C_V" > /dev/null
}
fresh_copy() { rm -f "$work/copy"; }
cp_plain() { cp "$work/master" "$work/copy"; }
cp_synced() { cp "$work/master" "$work/copy" && sync "$work/copy"; }
in_run() { (cd "$work/run" && "$vldel" "$@"); }
ms() { awk -v n="$1" 'BEGIN { printf "%.1f", n / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# run_on DIR: builds the archive in a fresh directory under DIR and prints
# the figures.
run_on() {
  work=$(mktemp -d "$1/delbench.XXXXXX")
  "$delbench" "$work/master" "$lines" "$versions"
  size=$(stat -c %s "$work/master")
  echo "== on $(df -T "$work" | awk 'NR == 2 { print $2 }') ($1)"
  best_of fresh_copy cp_plain
  cp_ns=$best
  best_of fresh_copy cp_synced
  cps_ns=$best

  printf 'archive: %d bytes, %d lines in version 1, %d versions\n' "$size" "$lines" "$versions"
  printf 'cp                %8s ms\n' "$(ms "$cp_ns")"
  printf 'cp + fsync        %8s ms\n' "$(ms "$cps_ns")"
  for spec in "newest:BIG.C" "middle:/vMIDDLE BIG.C" "oldest:/r1 BIG.C"; do
    name=${spec%%:*}
    # shellcheck disable=SC2086
    best_of fresh_archive in_run ${spec#*:}
    printf 'vldel %-8s    %8s ms   %5s x cp   %5s x (cp + fsync)\n' "$name" "$(ms "$best")" \
      "$(ratio "$best" "$cp_ns")" "$(ratio "$best" "$cps_ns")"
  done
  if [ -x "$vlfixture" ]; then
    if "$vlfixture" -verify "$work/run/VLVCS/BIG.C_V" > "$work/problems"; then
      echo "result checked: sound"
    else
      echo "result checked: PROBLEMS"
      head -5 "$work/problems"
      exit 1
    fi
  fi
  cleanup
  work=
}

run_on "${TMPDIR:-/tmp}"
if [ -d /dev/shm ] && [ -w /dev/shm ]; then run_on /dev/shm; fi
