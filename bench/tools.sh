#!/usr/bin/env bash
# Times the rewriting tools and the checker on one large archive against the
# plain file tools that do the same amount of reading and writing:
#   vllabel /a (every address moves), vllabel /c (no address moves),
#   vllabel /a /f over a label (no address moves), vldel of the newest
#   version: against cp of the archive;
#   vlcheck and vlcheck /q: against cksum of the archive.
#
# The archive comes from delbench (tools/del): BENCH_LINES lines in the
# first version (default 20000) and BENCH_VERSIONS versions (default 200),
# each with its own address table, labels FIRST, MIDDLE and LAST; with the
# defaults it is 13,252,461 bytes and holds 4,000,000 line addresses.
#
# Runs are paired: in each of BENCH_ROUNDS rounds (default 15) every tool
# runs right after its reference on a fresh copy of the archive in the page
# cache, and the ratio of the two is taken; the figures are the medians of
# the times and of the ratios. The rewriting tools make their new file
# durable (fsync of the file and of its directory), cp does not, so the run
# is made on the temporary directory's file system and again on /dev/shm
# when it exists, where fsync costs nothing. When /usr/bin/time exists, the
# peak resident memory of each tool is given as well.
#
#   bench/tools.sh BUILD_DIR
set -euo pipefail

build=$(cd "${1:?usage: bench/tools.sh BUILD_DIR}" && pwd)
vllabel=$build/tools/label/vllabel
vldel=$build/tools/del/vldel
vlcheck=$build/tools/check/vlcheck
delbench=$build/tools/del/delbench
lines=${BENCH_LINES:-20000}
versions=${BENCH_VERSIONS:-200}
rounds=${BENCH_ROUNDS:-15}
for prog in "$vllabel" "$vldel" "$vlcheck" "$delbench"; do
  [ -x "$prog" ] || { echo "missing $prog (build the tools and delbench first)" >&2; exit 2; }
done

work=
cleanup() { if [ -n "$work" ]; then chmod -R u+w "$work"; rm -rf "$work"; fi; }
trap cleanup EXIT

now() { date +%s%N; }
# elapsed COMMAND...: runs COMMAND with its output thrown away and leaves its
# wall time in nanoseconds in $elapsed.
elapsed=
elapsed() {
  local t0 t1
  t0=$(now)
  "$@" > /dev/null 2>&1
  t1=$(now)
  elapsed=$((t1 - t0))
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

fresh_archive() {
  chmod -R u+w "$work/run" 2> /dev/null || true
  rm -rf "$work/run" "$work/copy"
  mkdir -p "$work/run/VLVCS"
  cp "$work/master" "$work/run/VLVCS/BIG.C_V"
  chmod a-w "$work/run/VLVCS/BIG.C_V"
  cat "$work/run/VLVCS/BIG.C_V" > /dev/null
}
in_run() { (cd "$work/run" && "$@"); }
sync_copy() { cp "$work/master" "$work/run/copy" && sync "$work/run/copy"; }

# The measured commands, as name, reference and command line in the run
# directory. "cp + fsync" is the floor of a rewrite that makes its result
# durable: one read, one write and the sync of the copy.
cases=(
  "cp + fsync|cp|sync_copy"
  "vllabel /a|cp|$vllabel /aNEW BIG.C"
  "vllabel /c|cp|$vllabel /cRENAMED /vMIDDLE BIG.C"
  "vllabel /a /f|cp|$vllabel /aMIDDLE /f /vLAST BIG.C"
  "vldel newest|cp|$vldel BIG.C"
  "vlcheck|cksum|$vlcheck BIG.C"
  "vlcheck /q|cksum|$vlcheck /q BIG.C"
)

peak_kb() {
  if [ "$1" = sync_copy ]; then
    echo "-"
  elif [ -x /usr/bin/time ]; then
    fresh_archive
    # shellcheck disable=SC2086
    (cd "$work/run" && /usr/bin/time -f %M $1 2>&1 > /dev/null | tail -1)
  else
    echo "-"
  fi
}

# run_on DIR: builds the archive in a fresh directory under DIR and prints
# the figures.
run_on() {
  work=$(mktemp -d "$1/toolbench.XXXXXX")
  "$delbench" "$work/master" "$lines" "$versions"
  size=$(stat -c %s "$work/master")
  echo "== on $(df -T "$work" | awk 'NR == 2 { print $2 }') ($1)"
  printf 'archive: %d bytes, %d lines in version 1, %d versions, %d rounds\n' \
    "$size" "$lines" "$versions" "$rounds"
  printf '%-16s %10s %10s %8s %10s\n' tool "ms" "ref ms" ratio "peak KB"
  for c in "${cases[@]}"; do
    IFS='|' read -r name ref cmd <<< "$c"
    : > "$work/times" && : > "$work/refs" && : > "$work/ratios"
    for ((r = 0; r < rounds; r++)); do
      fresh_archive
      if [ "$ref" = cp ]; then
        elapsed cp "$work/master" "$work/copy"
      else
        elapsed cksum "$work/master"
      fi
      local tr=$elapsed
      if [ "$cmd" = sync_copy ]; then
        elapsed sync_copy
      else
        # shellcheck disable=SC2086
        elapsed in_run $cmd
      fi
      echo "$elapsed" >> "$work/times"
      echo "$tr" >> "$work/refs"
      awk -v a="$elapsed" -v b="$tr" 'BEGIN { print a / b }' >> "$work/ratios"
    done
    printf '%-16s %10.2f %10.2f %8.2f %10s\n' "$name" \
      "$(median < "$work/times" | awk '{ print $1 / 1e6 }')" \
      "$(median < "$work/refs" | awk '{ print $1 / 1e6 }')" \
      "$(median < "$work/ratios")" "$(peak_kb "$cmd")"
  done
  cleanup
  work=
}

run_on "${TMPDIR:-/tmp}"
if [ -d /dev/shm ] && [ -w /dev/shm ]; then run_on /dev/shm; fi
