#!/usr/bin/env bash
# Times vldiff against GNU diff on realistic texts of 1,000, 20,000 and
# 65,000 lines (one with half of its lines blank) with a few dozen scattered
# edits, the identical-file case against cmp of the working file and a
# decoded copy, and two unrelated half-blank texts. Times are the best of
# several runs, in microseconds; the machine may be shared, so the best run
# is the one least disturbed.
#
# Usage: bench/diff.sh BUILD_DIR
# With VL_BENCH_CALLGRIND=1 it also prints the instructions vldiff executes
# in each case (valgrind --tool=callgrind), a figure that does not depend on
# the machine's load.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir VLVCS
callgrind=${VL_BENCH_CALLGRIND:-0}

# Best of several runs, in microseconds.
best() {
  local runs=$1; shift
  local bestus=999999999
  for _ in $(seq "$runs"); do
    local t0 t1
    t0=$(date +%s%N); "$@" >/dev/null 2>&1 || true; t1=$(date +%s%N)
    local us=$(( (t1 - t0) / 1000 ))
    [ "$us" -lt "$bestus" ] && bestus=$us
  done
  echo "$bestus"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
# Instructions of one run of vldiff on BENCH.C, or "-".
instructions() {
  [ "$callgrind" = 1 ] || { echo "-"; return; }
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$build/tools/diff/vldiff" BENCH.C \
    2>&1 >/dev/null | awk '/refs:/ { gsub(",", "", $NF); print $NF }'
}
row() {
  printf '%-32s %12s %12s %8s %14s\n' "$1" "$2" "$3" "$(ratio "$2" "$3")" "$4"
}

printf '%-32s %12s %12s %8s %14s\n' case "vldiff(us)" "other(us)" ratio "vldiff(Ir)"
for spec in "1000 0.0" "20000 0.0" "65000 0.0" "20000 0.5" "65000 0.5"; do
  set -- $spec
  python3 "$here/gentext.py" "$1" "$2" 40 7 old.c BENCH.C bench.desc
  "$build/tests/fixture/vlfixture" bench.desc 'VLVCS\BENCH.C_V' >/dev/null
  # vldiff reads BENCH.C, the edited copy; diff gets the same two texts.
  v=$(best 11 "$build/tools/diff/vldiff" BENCH.C)
  d=$(best 11 diff old.c BENCH.C)
  row "$1 lines, blank $2 (vs diff)" "$v" "$d" "$(instructions)"
  if [ "$1" = 65000 ] && [ "$2" = 0.0 ]; then
    cp old.c BENCH.C
    v=$(best 11 "$build/tools/diff/vldiff" BENCH.C)
    c=$(best 11 cmp old.c BENCH.C)
    row "65000 identical (vs cmp)" "$v" "$c" "$(instructions)"
  fi
done
# Two unrelated texts: the engine meets every pair of blank lines.
python3 "$here/gentext.py" 65000 0.5 40 7 old.c unused.c bench.desc
python3 "$here/gentext.py" 65000 0.5 40 8 BENCH.C unused.c
"$build/tests/fixture/vlfixture" bench.desc 'VLVCS\BENCH.C_V' >/dev/null
v=$(best 3 "$build/tools/diff/vldiff" BENCH.C)
d=$(best 3 diff old.c BENCH.C)
row "65000 unrelated, blank 0.5" "$v" "$d" "-"
