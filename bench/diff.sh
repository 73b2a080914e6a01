#!/usr/bin/env bash
# Times vldiff against GNU diff on realistic texts of 1,000, 20,000 and
# 65,000 lines (one with half of its lines blank) with a few dozen scattered
# edits, and the identical-file case against cmp of the working file and a
# decoded copy. Usage: bench/diff.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir VLVCS

# Best of several runs, in milliseconds.
best() {
  local runs=$1; shift
  local bestms=999999999
  for _ in $(seq "$runs"); do
    local t0 t1
    t0=$(date +%s%N); "$@" >/dev/null 2>&1 || true; t1=$(date +%s%N)
    local ms=$(( (t1 - t0) / 1000 ))
    [ "$ms" -lt "$bestms" ] && bestms=$ms
  done
  echo "$bestms"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

printf '%-28s %12s %12s %8s\n' case "vldiff(us)" "diff(us)" ratio
for spec in "1000 0.0" "20000 0.0" "65000 0.0" "20000 0.5" "65000 0.5"; do
  set -- $spec
  python3 "$here/gentext.py" "$1" "$2" 40 7 old.c BENCH.C bench.desc
  "$build/tests/fixture/vlfixture" bench.desc 'VLVCS\BENCH.C_V' >/dev/null
  # vldiff reads BENCH.C, the edited copy; diff gets the same two texts.
  v=$(best 5 "$build/tools/diff/vldiff" BENCH.C)
  d=$(best 5 diff old.c BENCH.C)
  printf '%-28s %12s %12s %8s\n' "$1 lines, blank $2" "$v" "$d" "$(ratio "$v" "$d")"
  if [ "$1" = 65000 ] && [ "$2" = 0.0 ]; then
    cp old.c BENCH.C
    v=$(best 5 "$build/tools/diff/vldiff" BENCH.C)
    c=$(best 5 cmp old.c BENCH.C)
    printf '%-28s %12s %12s %8s\n' "65000 identical (vs cmp)" "$v" "$c" "$(ratio "$v" "$c")"
  fi
done
