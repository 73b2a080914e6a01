#!/usr/bin/env bash
# Starts examples/web.sh on the sample archives, fetches the style sheet and
# the project page over HTTP, then sends the break key as a terminal would
# (to the whole process group) and checks that it ends with exit 0 and
# leaves no scratch directory. Usage: web_test.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
pid=
fail() {
  echo "FAIL: $*"
  cat "$err"
  if [ -n "$pid" ]; then
    kill -INT -- "-$pid" 2>/dev/null; sleep 1; kill -KILL -- "-$pid" 2>/dev/null
  fi
  exit 1
}

setsid bash "$here/web.sh" "$1" >"$out" 2>"$err" &
pid=$!
for _ in $(seq 100); do
  [ -s "$out" ] && break
  sleep 0.1
done
address=$(head -n 1 "$out")
[[ $address =~ ^http://127\.0\.0\.1:([0-9]+)/$ ]] || fail "address line '$address'"
port=${BASH_REMATCH[1]}
scratch=$(sed -n 's/^web: serving the sample archives copied to \(.*\) (Ctrl-C ends it)$/\1/p' "$err")
[ -d "$scratch" ] || fail "no scratch directory named"
[ -f "$scratch/VLVCS/HELLO.C_V" ] || fail "no sample archives in $scratch"

status() {
  exec 3<>"/dev/tcp/127.0.0.1/$port" || return 1
  printf 'GET %s HTTP/1.0\r\n\r\n' "$1" >&3
  head -n 1 <&3 | tr -d '\r'
  exec 3>&-
}
[[ $(status /style.css) == "HTTP/1.1 200 OK" ]] || fail "/style.css: $(status /style.css)"
page=$(status /)
[[ $page == "HTTP/1.1 200 OK" ]] || fail "/: $page"

kill -INT -- "-$pid"
wait "$pid"
rc=$?
[ $rc -eq 0 ] || fail "exit status $rc after the break key"
[ -e "$scratch" ] && fail "scratch directory $scratch left behind"
echo "PASS: served the sample archives at $address and ended on the break key"
