#!/usr/bin/env bash
# Times vldiff against GNU diff on realistic texts of 1,000, 20,000 and
# 65,000 lines (two of them with half of their lines blank) with 40
# scattered edits; against cmp on an identical working copy of 20,000 and
# 65,000 lines; and against diff --minimal (which, like vldiff, finds a
# longest common part) on the two hardest comparisons: two unrelated
# 65,000-line texts with half of their lines blank, and two unrelated
# 65,000-line texts whose lines are each one of 100 distinct lines.
#
# Each figure is the median of alternating runs of the two programs, in
# microseconds of CPU time (user plus system, which the load of a shared
# machine disturbs less than the clock); the ratio is vldiff's median over
# the other's, and the wall-clock ratio follows it. The last columns are
# vldiff's peak memory (maximum resident set size, from /usr/bin/time when
# it is there).
#
# Usage: bench/diff.sh BUILD_DIR
# With VL_BENCH_CALLGRIND=1 it also prints the instructions vldiff executes
# in each case (valgrind --tool=callgrind), a figure that does not depend on
# the machine's load (for all but the two hardest comparisons).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir VLVCS
callgrind=${VL_BENCH_CALLGRIND:-0}
vldiff="$build/tools/diff/vldiff"

# Medians of RUNS alternating runs of vldiff on BENCH.C and of the other
# command; sets V and O (CPU time) and VW and OW (wall clock).
alternate() {
  local runs=$1; shift
  read -r V O VW OW < <(python3 "$here/alternate.py" "$runs" -- "$vldiff" BENCH.C -- "$@")
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
peak() {
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f %M "$vldiff" BENCH.C 2>&1 >/dev/null | tail -1 | awk '{ printf "%.1f MB", $1 / 1024 }'
  else
    echo "-"
  fi
}
# Instructions of one run of vldiff on BENCH.C, or "-".
instructions() {
  [ "$callgrind" = 1 ] || { echo "-"; return; }
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$vldiff" BENCH.C \
    2>&1 >/dev/null | awk '/refs:/ { gsub(",", "", $NF); print $NF }'
}
row() {
  printf '%-44s %11s %11s %6s %6s %10s %14s\n' "$1" "$V" "$O" "$(ratio "$V" "$O")" \
    "$(ratio "$VW" "$OW")" "$(peak)" "$(instructions)"
}
# Stores old.c as the only version of BENCH.C.
store() { "$build/tests/fixture/vlfixture" bench.desc 'VLVCS\BENCH.C_V' >/dev/null; }

printf '%-44s %11s %11s %6s %6s %10s %14s\n' case "vldiff(us)" "other(us)" ratio wall peak "vldiff(Ir)"
for spec in "1000 0.0" "20000 0.0" "65000 0.0" "20000 0.5" "65000 0.5"; do
  set -- $spec
  python3 "$here/gentext.py" "$1" "$2" 40 7 old.c BENCH.C bench.desc
  store
  # vldiff reads BENCH.C, the edited copy; diff gets the same two texts.
  alternate 41 diff old.c BENCH.C
  if [ "$2" = 0.0 ]; then row "$1 lines, 40 edits (vs diff)"; else row "$1 lines, half blank, 40 edits (vs diff)"; fi
  if [ "$2" = 0.0 ] && [ "$1" != 1000 ]; then
    cp old.c BENCH.C
    alternate 41 cmp old.c BENCH.C
    row "$1 lines, identical (vs cmp)"
  fi
done
# The two hardest comparisons (seconds each: no instruction counts).
callgrind=0
python3 "$here/gentext.py" 65000 0.5 40 7 old.c unused.c bench.desc
python3 "$here/gentext.py" 65000 0.5 40 8 BENCH.C unused.c
store
alternate 3 diff --minimal old.c BENCH.C
row "65000 unrelated, half blank (vs --minimal)"
python3 "$here/gentext.py" --distinct 100 65000 0 40 7 old.c unused.c bench.desc
python3 "$here/gentext.py" --distinct 100 65000 0 40 8 BENCH.C unused.c
store
alternate 3 diff --minimal old.c BENCH.C
row "65000 unrelated, 100 lines (vs --minimal)"
