#!/usr/bin/env bash
# Load on vlweb from 50 concurrent clients: serves the sample archives in a
# scratch directory, then runs wrk (keep-alive connections) and ab (a new
# connection per request) against one page of each kind, and prints the
# requests per second. Fails when any request failed or was not answered
# 200.
#
#   bench/web_load.sh BUILD_DIR [SECONDS] [CLIENTS]
set -euo pipefail

build=${1:?usage: bench/web_load.sh BUILD_DIR [SECONDS] [CLIENTS]}
seconds=${2:-5}
clients=${3:-50}
build=$(cd "$build" && pwd)
vlweb=$build/tools/web/vlweb
sample=$build/examples/sample
[[ -x $vlweb ]] || { echo "missing $vlweb (build first)" >&2; exit 1; }
[[ -d $sample/VLVCS ]] || { echo "no sample archives in $sample" >&2; exit 1; }
for tool in wrk ab; do
  command -v $tool >/dev/null || { echo "missing $tool (bash scripts/deps.sh)" >&2; exit 1; }
done

work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill -INT "$pid" 2>/dev/null; wait; rm -rf "$work"' EXIT
cp -r "$sample/VLVCS" "$work/"
cd "$work"
"$vlweb" >address 2>errors &
pid=$!
for _ in $(seq 100); do [ -s address ] && break; sleep 0.1; done
base=$(head -n 1 address)
base=${base%/}
[[ $base == http://* ]] || { echo "vlweb printed no address" >&2; cat errors >&2; exit 1; }

failed=0
printf '%-28s %14s %14s\n' page "wrk req/s" "ab req/s"
for page in /style.css / /labels /log/HELLO.C_V '/text/HELLO.C_V?r=2' '/raw/HELLO.C_V?r=2' \
            '/blame/HELLO.C_V?r=2' '/diff/HELLO.C_V?r=2' '/release?v=REL1&as=tar'; do
  w=$(wrk -t2 -c"$clients" -d"${seconds}s" "$base$page" 2>&1)
  a=$(ab -q -n $((clients * 100)) -c "$clients" "$base$page" 2>&1)
  wrate=$(awk '/^Requests\/sec/ {print $2}' <<<"$w")
  arate=$(awk '/^Requests per second/ {print $4}' <<<"$a")
  printf '%-28s %14s %14s\n' "$page" "${wrate:-?}" "${arate:-?}"
  if grep -q 'Non-2xx\|Socket errors' <<<"$w"; then
    echo "  wrk: $(grep 'Non-2xx\|Socket errors' <<<"$w" | tr -s ' ' | tr '\n' ' ')"
    failed=1
  fi
  afail=$(awk '/^Failed requests/ {print $3}' <<<"$a")
  anon2xx=$(awk '/^Non-2xx responses/ {print $3}' <<<"$a")
  if [[ ${afail:-1} != 0 || -n $anon2xx ]]; then
    echo "  ab: ${afail:-?} failed, ${anon2xx:-0} not 200"
    failed=1
  fi
done
exit $failed
