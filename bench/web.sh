#!/usr/bin/env bash
# Benchmark of vlweb: each page against the command it stands for, on one
# archive of LINES lines and VERSIONS versions (each a few edits from its
# parent, bench/history.py) in a project of ARCHIVES further archives
# (small histories with a branch and labels, as bench/export.sh makes
# them), all built with vlfixture and served by one vlweb:
#   file page /log/BENCH.C            vllog BENCH.C
#   diff page /diff/BENCH.C_V?a=N-1&b=N vldiff /rN-1 /rN BENCH.C (and 1 to N)
#   annotation /blame/BENCH.C_V?r=N     vlcat /a BENCH.C
#   version /text/BENCH.C_V?r=N         vlcat BENCH.C (and /raw/, its bytes)
# each the median of RUNS wall times of the HTTP request (curl's
# time_total) and of the command, taken in alternation, and their ratio;
# then CLIENTS concurrent clients (ab from apache2-utils) on a few pages,
# with the failed requests and the requests per second.
#
#   bench/web.sh BUILD_DIR [LINES] [VERSIONS] [ARCHIVES] [RUNS] [CLIENTS]
#
# Targets: every ratio at most 1.2; no failed request under load. Needs
# python3, curl and ab.
set -euo pipefail

build=${1:?usage: bench/web.sh BUILD_DIR [LINES] [VERSIONS] [ARCHIVES] [RUNS] [CLIENTS]}
lines=${2:-20000}
versions=${3:-200}
archives=${4:-100}
runs=${5:-11}
clients=${6:-50}
build=$(cd "$build" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
fixture=$build/tests/fixture/vlfixture
web=$build/tools/web/vlweb
log=$build/tools/log/vllog
cat=$build/tools/cat/vlcat
diff=$build/tools/diff/vldiff
for p in "$fixture" "$web" "$log" "$cat" "$diff"; do
  [[ -x $p ]] || { echo "missing $p (build the project first)" >&2; exit 1; }
done
for c in python3 curl ab; do
  command -v "$c" > /dev/null || { echo "bench/web.sh needs $c" >&2; exit 1; }
done
unset VLUSERNAME
export TZ=UTC

work=$(mktemp -d)
server=
cleanup() {
  if [[ -n $server ]]; then
    kill -INT "$server" 2> /dev/null || true
    wait "$server" 2> /dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
mkdir -p project/VLVCS

python3 "$here/history.py" "$lines" "$versions" 20 1 bench.txt /dev/null
"$fixture" bench.txt project/VLVCS/BENCH.C_V > /dev/null
rm bench.txt
for ((a = 1; a <= archives; a++)); do
  awk -v a="$a" -v v=40 -v n=120 'BEGIN {
    printf "source F%03d.C\n", a
    print "description benchmark file"
    print "label REL1 " int(v / 2)
    for (r = 1; r <= v; r++) {
      print "version " r
      if (r > 1) print "parent " (r > v - 5 && r == v - 4 ? int(v / 2) : r - 1)
      if (r > v - 5) print "branch fix"
      print "date " (315532800 + r * 86400 * 3 + a * 3600)
      print "comment revision " r
      for (i = 1; i <= n; i++) {
        if (r > 1 && (i * 7 + r * 13 + a) % 30 == 0)
          printf "text    value_%03d = compute(%d, %d); /* file %d */\n", i, i, r, a
        else
          printf "text    value_%03d = compute(%d); /* file %d */\n", i, i, a
      }
    }
  }' > f.txt
  "$fixture" f.txt "project/VLVCS/F$(printf %03d "$a").C_V" > /dev/null
done
rm f.txt

# The server, on a free port of its choosing; its address is what it prints.
(cd project && exec "$web") > server.out 2>&1 &
server=$!
address=
for ((i = 0; i < 200; i++)); do
  address=$(grep -o -m 1 'http://[^[:space:]/]*' server.out || true)
  [[ -n $address ]] && break
  kill -0 "$server" 2> /dev/null || { echo "vlweb ended:" >&2; cat server.out >&2; exit 1; }
  sleep 0.05
done
[[ -n $address ]] || { echo "vlweb printed no address:" >&2; cat server.out >&2; exit 1; }

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Seconds of one request for target; fails on any status but 200.
request() {
  local out
  out=$(curl -s -o /dev/null -w '%{http_code} %{time_total}' "$address$1")
  [[ ${out%% *} == 200 ]] || { echo "$1 answered ${out%% *}" >&2; exit 1; }
  echo "${out#* }"
}
# Seconds of one run of a command in the project, its output thrown away,
# timed from its spawn to its end (the shell's own forks left out).
command_time() {
  (cd project && python3 -c 'import os, sys, time
null = os.open(os.devnull, os.O_WRONLY)
acts = [(os.POSIX_SPAWN_DUP2, null, 1), (os.POSIX_SPAWN_DUP2, null, 2)]
t0 = time.perf_counter()
pid = os.posix_spawn(sys.argv[1], sys.argv[1:], os.environ, file_actions=acts)
os.waitpid(pid, 0)
print("%.6f" % (time.perf_counter() - t0))' "$@")
}

printf 'project: BENCH.C %d lines, %d versions, archive %d bytes; %d more archives; %d runs\n' \
  "$lines" "$versions" "$(stat -c %s project/VLVCS/BENCH.C_V)" "$archives" "$runs"
printf '%-30s %9s  %-40s %9s %6s\n' page ms command ms ratio
# compare TARGET LABEL COMMAND...: medians of alternating runs of the
# request and of the command (LABEL in the table), and their ratio.
compare() {
  local target=$1 label=$2 i
  shift 2
  request "$target" > /dev/null
  : > page.t && : > command.t
  for ((i = 0; i < runs; i++)); do
    request "$target" >> page.t
    command_time "$@" >> command.t
  done
  local p c
  p=$(median < page.t)
  c=$(median < command.t)
  awk -v n="$target" -v p="$p" -v c="$c" -v cmd="$label" 'BEGIN {
    printf "%-30s %9.2f  %-40s %9.2f %6.2f%s\n", n, p * 1e3, cmd, c * 1e3, p / c, (p / c > 1.2 ? "  over 1.2" : "")
  }'
}
n=$versions
compare "/log/BENCH.C_V" "vllog BENCH.C" "$log" BENCH.C
compare "/diff/BENCH.C_V?a=$((n - 1))&b=$n" "vldiff /r$((n - 1)) /r$n BENCH.C" "$diff" "/r$((n - 1))" "/r$n" BENCH.C
compare "/diff/BENCH.C_V?a=1&b=$n" "vldiff /r1 /r$n BENCH.C" "$diff" /r1 "/r$n" BENCH.C
compare "/blame/BENCH.C_V?r=$n" "vlcat /a BENCH.C" "$cat" /a BENCH.C
compare "/text/BENCH.C_V?r=$n" "vlcat BENCH.C" "$cat" BENCH.C
compare "/raw/BENCH.C_V?r=$n" "vlcat BENCH.C" "$cat" BENCH.C
compare "/text/BENCH.C_V?r=1" "vlcat /r1 BENCH.C" "$cat" /r1 BENCH.C
names=(BENCH.C)
for ((a = 1; a <= archives; a++)); do names+=("F$(printf %03d "$a").C"); done
compare "/" "vllog /h (every archive; no target)" "$log" /h "${names[@]}"
compare "/log/F001.C_V" "vllog F001.C" "$log" F001.C

# Concurrent clients: ab's failed and non-2xx requests must be none.
echo "$clients concurrent clients (ab):"
printf '%-30s %8s %8s %8s %10s\n' page requests failed non-2xx "req/s"
load() {
  local target=$1 total=$2 out failed non2xx rps
  out=$(ab -q -s 120 -n "$total" -c "$clients" "$address$target" 2>&1) || {
    echo "ab failed on $target:" >&2
    echo "$out" >&2
    exit 1
  }
  failed=$(awk '/^Failed requests:/ { print $3 }' <<< "$out")
  non2xx=$(awk '/^Non-2xx responses:/ { print $3 }' <<< "$out")
  rps=$(awk '/^Requests per second:/ { print $4 }' <<< "$out")
  printf '%-30s %8d %8s %8s %10s\n' "$target" "$total" "${failed:-?}" "${non2xx:-0}" "${rps:-?}"
  [[ ${failed:-1} == 0 && ${non2xx:-0} == 0 ]] || { echo "$out" >&2; exit 1; }
}
load /style.css 5000
load / 500
load /log/F001.C_V 2000
load "/text/F001.C_V?r=40" 2000
load "/diff/F001.C_V?a=39&b=40" 2000
load /log/BENCH.C_V 200
load "/blame/BENCH.C_V?r=$n" 200
