#!/usr/bin/env bash
# Benchmark of vllog's graph on the widest fork: r1 and VERSIONS-1 children
# of it, and the same with twice the children; the listing's bytes and time
# of each, how they grow from one to the other, and whether the larger one
# lists within 64 MB of address space. Then the same for the longest line of
# descent, each version a child of the one before (every entry's parent is
# found once, not searched for along the line). Needs python3.
#
#   bench/fork.sh BUILD_DIR [VERSIONS] [RUNS]
#
# Targets: bytes and time grow linearly with the versions (ratio near 2, at
# most 2.5, for twice the versions); 20,000 versions list in under a second;
# twice as many within the 64 MB.
set -euo pipefail

build=${1:?usage: bench/fork.sh BUILD_DIR [VERSIONS] [RUNS]}
versions=${2:-20000}
runs=${3:-3}
build=$(cd "$build" && pwd)
fixture=$build/tests/fixture/vlfixture
log=$build/tools/log/vllog
for p in "$fixture" "$log"; do
  [[ -x $p ]] || { echo "missing $p (build the project first)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
unset VLUSERNAME
export TZ=UTC

# Builds the history of n versions in directory n (shape fork: children of
# r1, chain: each of the one before) and prints "bytes best-seconds" of RUNS
# listings of it.
measure() {
  local n=$1 shape=$2
  mkdir "$n"
  python3 - "$n" "$shape" > "$n/fork.txt" <<'PY'
import sys
n, chain = int(sys.argv[1]), sys.argv[2] == "chain"
print("version 1\ntext base")
for r in range(2, n + 1):
    print(f"version {r}\nparent {r - 1 if chain else 1}\ntext line {r}")
PY
  (cd "$n" && "$fixture" fork.txt 'VLVCS\FOO.C_V')
  python3 - "$log" "$n" "$runs" <<'PY'
import subprocess, sys, time
log, n, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
best, size = None, 0
for _ in range(runs):
    t0 = time.perf_counter()
    out = subprocess.run([log, "FOO.C"], cwd=n, stdout=subprocess.PIPE, check=True).stdout
    t = time.perf_counter() - t0
    best = t if best is None or t < best else best
    size = len(out)
print(size, f"{best:.4f}")
PY
}

for shape in fork chain; do
  mkdir "$shape"
  cd "$shape"
  read -r b1 t1 < <(measure "$versions" "$shape")
  read -r b2 t2 < <(measure "$((versions * 2))" "$shape")
  if (cd "$((versions * 2))" && ulimit -v 65536 && "$log" FOO.C > /dev/null); then
    within=yes
  else
    within=no
  fi
  cd ..
  awk -v s="$shape" -v n="$versions" -v b1="$b1" -v t1="$t1" -v b2="$b2" -v t2="$t2" -v w="$within" 'BEGIN {
    printf "%s of %d versions: %d bytes (%.0f per version), %.3f s\n", s, n, b1, b1 / n, t1
    printf "%s of %d versions: %d bytes (%.0f per version), %.3f s\n", s, 2 * n, b2, b2 / (2 * n), t2
    printf "growth for twice the versions: bytes %.2f, time %.2f (target at most 2.5)\n", b2 / b1, t2 / t1
    printf "%d versions within 64 MB of address space: %s\n", 2 * n, w
  }'
done
