#!/usr/bin/env bash
# Times the diff page of vlweb against vldiff /r /r on one archive of LINES
# lines and VERSIONS versions (bench/history.py, each version a few edits
# from its parent), for a version against its parent, two versions far
# apart and the first against the last. The target: the page within 1.2
# times vldiff's wall time.
#
#   bench/webdiff.sh BUILD_DIR [LINES] [VERSIONS] [RUNS]
#
# Per pair: the median wall time of vldiff, the page made in process as the
# running server makes it (the median of RUNS requests, both views), and
# the ratio of the page's to vldiff's. vldiff's runs alternate with whole
# runs of webdiffbench (a process that opens the archive and makes the
# page once), so that both see the same load.
set -euo pipefail
build=${1:?usage: bench/webdiff.sh BUILD_DIR [LINES] [VERSIONS] [RUNS]}
lines=${2:-20000}
versions=${3:-200}
runs=${4:-21}
build=$(cd "$build" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
vldiff=$build/tools/diff/vldiff
page=$build/bench/webdiffbench
for p in "$build/tests/fixture/vlfixture" "$vldiff" "$page"; do
  [[ -x $p ]] || { echo "missing $p (build the project first)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir VLVCS
python3 "$here/history.py" "$lines" "$versions" 20 1 bench.txt bench.stream
"$build/tests/fixture/vlfixture" bench.txt 'VLVCS\BENCH.C_V' >/dev/null
unset VLUSERNAME
export TZ=UTC
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
printf '%-14s %11s %11s %11s %6s %6s\n' pair "vldiff(us)" "side(us)" "unified(us)" ratio ratio
last=$versions
half=$((versions / 2))
for pair in "$((last - 1)) $last" "$half $last" "1 $last"; do
  set -- $pair
  target="/diff/BENCH.C?a=$1&b=$2"
  read -r _ _ VW _ < <(python3 "$here/alternate.py" "$runs" -- "$vldiff" "/r$1" "/r$2" BENCH.C \
    -- "$page" 'VLVCS\BENCH.C_V' 0 "$target")
  read -r side unified < <("$page" 'VLVCS\BENCH.C_V' "$runs" "$target" "$target&view=unified" |
    awk '{ t[NR] = $(NF - 1) } END { print t[1], t[2] }')
  printf '%-14s %11s %11s %11s %6s %6s\n' "/r$1 /r$2" "$VW" "$side" "$unified" \
    "$(ratio "$side" "$VW")" "$(ratio "$unified" "$VW")"
done
