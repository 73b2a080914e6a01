#!/usr/bin/env bash
# Benchmark of vllog and vlcat against git on the same history: one archive
# of LINES lines and VERSIONS versions (each a few edits from its parent)
# built with vlfixture, and a git repository holding the same versions
# (git fast-import), side by side. Needs python3 and git.
#
#   bench/history.sh BUILD_DIR [LINES] [VERSIONS] [RUNS]
#
# Targets: vllog /j no slower than git log --numstat; vlcat /a no slower
# than git blame of the newest version; vlcat of one version within 2 times
# git cat-file -p of its blob; vllog /h within 1.5 times vlcheck /q.
set -euo pipefail

build=${1:?usage: bench/history.sh BUILD_DIR [LINES] [VERSIONS] [RUNS]}
lines=${2:-20000}
versions=${3:-200}
runs=${4:-5}
build=$(cd "$build" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
fixture=$build/tests/fixture/vlfixture
log=$build/tools/log/vllog
cat=$build/tools/cat/vlcat
check=$build/tools/check/vlcheck
for p in "$fixture" "$log" "$cat" "$check"; do
  [[ -x $p ]] || { echo "missing $p (build the project first)" >&2; exit 1; }
done
command -v git >/dev/null || { echo "bench/history.sh needs git" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir VLVCS repo
python3 "$here/history.py" "$lines" "$versions" 20 1 bench.txt bench.stream
"$fixture" bench.txt VLVCS/BENCH.C_V
(cd repo && git init -q && git fast-import --quiet < ../bench.stream && git checkout -q master)
rm bench.txt bench.stream
unset VLUSERNAME
export TZ=UTC

# Sanity: the newest version is the same file in both.
"$cat" BENCH.C > newest.txt
cmp -s newest.txt repo/BENCH.C || { echo "the newest versions differ" >&2; exit 1; }
blob=$(cd repo && git rev-parse HEAD:BENCH.C)

# Best wall time in nanoseconds of RUNS runs of the command (run in $2).
best() {
  local dir=$1 min=0 t0 t1 d i
  shift
  for ((i = 0; i < runs; i++)); do
    t0=$(date +%s%N)
    (cd "$dir" && "$@" > /dev/null)
    t1=$(date +%s%N)
    d=$((t1 - t0))
    if ((min == 0 || d < min)); then min=$d; fi
  done
  echo "$min"
}

t_logj=$(best . "$log" /j BENCH.C)
t_gitlog=$(best repo git log --numstat)
t_blame=$(best . "$cat" /a BENCH.C)
t_gitblame=$(best repo git blame BENCH.C)
t_cat=$(best . "$cat" BENCH.C)
t_gitcat=$(best repo git cat-file -p "$blob")
t_logh=$(best . "$log" /h BENCH.C)
t_checkq=$(best . "$check" /q BENCH.C)

awk -v l="$lines" -v v="$versions" -v size="$(stat -c %s VLVCS/BENCH.C_V)" \
    -v a="$t_logj" -v b="$t_gitlog" -v c="$t_blame" -v d="$t_gitblame" \
    -v e="$t_cat" -v f="$t_gitcat" -v g="$t_logh" -v h="$t_checkq" 'BEGIN {
  printf "history: %d lines, %d versions, archive %d bytes\n", l, v, size
  printf "vllog /j        %8.2f ms   git log --numstat %8.2f ms   ratio %5.2f (target 1)\n", a / 1e6, b / 1e6, a / b
  printf "vlcat /a        %8.2f ms   git blame         %8.2f ms   ratio %5.2f (target 1)\n", c / 1e6, d / 1e6, c / d
  printf "vlcat           %8.2f ms   git cat-file -p   %8.2f ms   ratio %5.2f (target 2)\n", e / 1e6, f / 1e6, e / f
  printf "vllog /h        %8.2f ms   vlcheck /q        %8.2f ms   ratio %5.2f (target 1.5)\n", g / 1e6, h / 1e6, g / h
}'
