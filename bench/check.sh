#!/usr/bin/env bash
# Benchmark of vlcheck: builds a large archive (tens of thousands of distinct
# lines, 150 versions, millions of line addresses) with vlfixture, then times
# the full check and the quick check (/q) against cksum of the same file.
#
#   bench/check.sh BUILD_DIR [LINES] [VERSIONS] [RUNS]
#
# Prints the best of RUNS timings of each and the ratios to cksum; the
# targets are a full check within 10 times and a quick check within 3 times
# the time of cksum.
set -euo pipefail

build=${1:?usage: bench/check.sh BUILD_DIR [LINES] [VERSIONS] [RUNS]}
lines=${2:-20000}
versions=${3:-150}
runs=${4:-7}
build=$(cd "$build" && pwd)
fixture=$build/tests/fixture/vlfixture
check=$build/tools/check/vlcheck
for p in "$fixture" "$check"; do
  [[ -x $p ]] || { echo "missing $p (build vlfixture and vlcheck first)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir VLVCS

# Every version keeps most lines of the first and changes about one in 200,
# differently in each version, so each has its own address table.
awk -v n="$lines" -v v="$versions" 'BEGIN {
  print "source BENCH.C"
  print "description benchmark archive"
  for (r = 1; r <= v; r++) {
    print "version " r
    if (r > 1) print "parent " (r - 1)
    print "date " (315532800 + r * 3600)
    print "comment revision " r
    for (i = 1; i <= n; i++) {
      if (r > 1 && (i * 7 + r * 13) % 200 == 0)
        printf "text    value_%05d = compute(%d, %d); /* changed */\n", i, i, r
      else
        printf "text    value_%05d = compute(%d); /* original */\n", i, i
    }
  }
}' > bench.txt
"$fixture" bench.txt VLVCS/BENCH.C_V
rm bench.txt
size=$(stat -c %s VLVCS/BENCH.C_V)

# Sanity: both checks pass.
"$check" BENCH.C > out.txt || { cat out.txt; exit 1; }
"$check" /q BENCH.C > out.txt || { cat out.txt; exit 1; }

# Best wall time in nanoseconds of RUNS runs of the command.
best() {
  local min=0 t0 t1 d i
  for ((i = 0; i < runs; i++)); do
    t0=$(date +%s%N)
    "$@" > /dev/null
    t1=$(date +%s%N)
    d=$((t1 - t0))
    if ((min == 0 || d < min)); then min=$d; fi
  done
  echo "$min"
}

cat VLVCS/BENCH.C_V > /dev/null  # into the page cache
tc=$(best cksum VLVCS/BENCH.C_V)
tf=$(best "$check" BENCH.C)
tq=$(best "$check" /q BENCH.C)

addresses=$((lines * versions))
awk -v size="$size" -v a="$addresses" -v v="$versions" -v tc="$tc" -v tf="$tf" -v tq="$tq" 'BEGIN {
  printf "archive: %d bytes, %d versions, %d line addresses\n", size, v, a
  printf "cksum:          %8.2f ms\n", tc / 1e6
  printf "vlcheck:        %8.2f ms  ratio %5.2f (target 10)\n", tf / 1e6, tf / tc
  printf "vlcheck /q:     %8.2f ms  ratio %5.2f (target 3)\n", tq / 1e6, tq / tc
}'
