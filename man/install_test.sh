#!/usr/bin/env bash
# Installs the build into a scratch prefix with cmake --install, then checks
# that every program is in bin/ and that every manual page renders with
# man -l: exit status 0, no formatter warnings, a NAME section that names the
# program. Skips (77) on a machine without man, before installing anything.
#
#   install_test.sh BUILD_DIR BINDIR MANDIR PROGRAM...
set -u
build=$1 bindir=$2 mandir=$3
shift 3

if ! command -v man >/dev/null 2>&1; then
  echo "SKIP: man is not installed"
  exit 77
fi

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

if ! cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1; then
  cat "$prefix.log"; rm -f "$prefix.log"
  echo "FAIL: cmake --install"
  exit 1
fi
rm -f "$prefix.log"

for prog in "$@"; do
  [[ -x $prefix/$bindir/$prog ]] || fail "$bindir/$prog was not installed"
  page=$prefix/$mandir/man1/$prog.1
  if [[ ! -f $page ]]; then
    fail "$mandir/man1/$prog.1 was not installed"
    continue
  fi
  out=$(MAN_KEEP_STDERR=1 MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l -P cat "$page" 2>"$prefix/err")
  rc=$?
  [[ $rc -eq 0 ]] || fail "man -l $prog.1 exited with $rc"
  [[ -s $prefix/err ]] && fail "man -l $prog.1 warned: $(cat "$prefix/err")"
  # The NAME section: its heading, then "prog - what it does".
  name=$(printf '%s\n' "$out" | sed -n '/^NAME$/{n;p;q}')
  [[ $name =~ ^[[:space:]]+$prog[[:space:]]+-[[:space:]]+[a-z] ]] || fail "$prog.1: NAME section reads '$name'"
  printf '%s\n' "$out" | grep -q '^SYNOPSIS$' || fail "$prog.1: no SYNOPSIS section"
  printf '%s\n' "$out" | grep -q '^EXIT STATUS$' || fail "$prog.1: no EXIT STATUS section"
done

[[ $failed -eq 0 ]] && echo "PASS: $# programs and pages installed and rendered"
exit $failed
