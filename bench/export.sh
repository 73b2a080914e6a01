#!/usr/bin/env bash
# Benchmark of vlexport: builds a project of many archives with vlfixture
# (each a history of small edits, with a branch and labels; the same
# revision of every file shares its comment and hour, so most commits hold
# many files), then times
#   - git fast-import reading the stream from a file (into a fresh repository),
#   - vlexport | git fast-import (into a fresh repository),
#   - vlexport alone, at four sizes of the same project (a quarter, half,
#     three quarters and all of each archive's versions), for the curve,
#     with its peak memory (maximum resident set) at each size.
#
#   bench/export.sh BUILD_DIR [ARCHIVES] [VERSIONS] [RUNS] [LINES]
#
# Targets: the pipe within 1.25 times fast-import alone; vlexport's time per
# version about the same at every size; its peak memory the same at every
# size (at most 64 MB at 100 archives x 200 versions x 1000 lines). Needs
# git, and GNU time or python3 for the peak memory.
set -euo pipefail

build=${1:?usage: bench/export.sh BUILD_DIR [ARCHIVES] [VERSIONS] [RUNS] [LINES]}
archives=${2:-120}
versions=${3:-200}
runs=${4:-3}
lines=${5:-120}
build=$(cd "$build" && pwd)
fixture=$build/tests/fixture/vlfixture
export_=$build/tools/export/vlexport
for p in "$fixture" "$export_"; do
  [[ -x $p ]] || { echo "missing $p (build vlfixture and vlexport first)" >&2; exit 1; }
done
command -v git >/dev/null || { echo "git is not installed" >&2; exit 1; }
export GIT_CONFIG_NOSYSTEM=1 TZ=UTC
unset VLUSERNAME

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export HOME=$work

# One project directory per size; archive a of size s keeps its first
# s versions. Each version changes about one line in 30 of a LINES-line file.
make_project() {
  local dir=$1 keep=$2 a
  mkdir -p "$dir/VLVCS"
  for ((a = 1; a <= archives; a++)); do
    awk -v a="$a" -v v="$keep" -v n="$lines" 'BEGIN {
      printf "source F%03d.C\n", a
      print "description benchmark file"
      print "label REL1 " int(v / 2)
      for (r = 1; r <= v; r++) {
        print "version " r
        if (r > 1) print "parent " (r > v - 5 && r == v - 4 ? int(v / 2) : r - 1)
        if (r > v - 5) print "branch fix"
        print "date " (315532800 + r * 3600 + a)
        print "comment revision " r
        for (i = 1; i <= n; i++) {
          if (r > 1 && (i * 7 + r * 13 + a) % 30 == 0)
            printf "text    value_%03d = compute(%d, %d); /* file %d */\n", i, i, r, a
          else
            printf "text    value_%03d = compute(%d); /* file %d */\n", i, i, a
        }
      }
    }' > "$dir/f.txt"
    "$fixture" "$dir/f.txt" "$dir/VLVCS/F$(printf %03d "$a").C_V"
  done
  rm "$dir/f.txt"
}

# Best wall time in nanoseconds of RUNS runs of a shell command.
best() {
  local min=0 t0 t1 d i
  for ((i = 0; i < runs; i++)); do
    rm -rf "$work/repo" && git init -q "$work/repo"
    t0=$(date +%s%N)
    bash -c "$1" > /dev/null
    t1=$(date +%s%N)
    d=$((t1 - t0))
    if ((min == 0 || d < min)); then min=$d; fi
  done
  echo "$min"
}

# Peak resident set in kilobytes of vlexport run in the current directory,
# its stream thrown away.
peak_kb() {
  if [[ -x /usr/bin/time ]]; then
    /usr/bin/time -f %M -o "$work/rss" "$export_" > /dev/null 2>&1 || true
    tail -n 1 "$work/rss"
  else
    python3 -c 'import os, sys
pid = os.fork()
if pid == 0:
    fd = os.open(os.devnull, os.O_WRONLY)
    os.dup2(fd, 1)
    os.dup2(fd, 2)
    os.execv(sys.argv[1], sys.argv[1:])
print(os.wait4(pid, 0)[2].ru_maxrss)' "$export_"
  fi
}

sizes=($((versions / 4)) $((versions / 2)) $((versions * 3 / 4)) "$versions")
for s in "${sizes[@]}"; do make_project "p$s" "$s"; done
full=p$versions

(cd "$full" && "$export_" > "$work/stream.fi" 2>/dev/null)
total=$((archives * versions))
commits=$(grep -c '^commit ' "$work/stream.fi")
bytes=$(stat -c %s "$work/stream.fi")

tf=$(best "git -C '$work/repo' fast-import --done --quiet < '$work/stream.fi'")
tp=$(best "cd '$work/$full' && '$export_' 2>/dev/null | git -C '$work/repo' fast-import --done --quiet")

awk -v a="$archives" -v t="$total" -v c="$commits" -v b="$bytes" -v tf="$tf" -v tp="$tp" 'BEGIN {
  printf "project: %d archives, %d versions, %d commits, stream %d bytes\n", a, t, c, b
  printf "git fast-import < file:      %8.1f ms\n", tf / 1e6
  printf "vlexport | git fast-import:  %8.1f ms  ratio %5.3f (target 1.25)\n", tp / 1e6, tp / tf
}'
echo "vlexport alone (to /dev/null):"
for s in "${sizes[@]}"; do
  t=$(best "cd '$work/p$s' && '$export_' 2>/dev/null")
  kb=$(cd "$work/p$s" && peak_kb)
  awk -v s="$s" -v a="$archives" -v t="$t" -v kb="$kb" 'BEGIN {
    n = s * a
    printf "  %6d versions: %8.1f ms  %6.2f us/version  peak %7.1f MB\n", n, t / 1e6, t / 1e3 / n,
           kb / 1024
  }'
done
