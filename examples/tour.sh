#!/usr/bin/env bash
# A short tour of the utilities on the sample archives: each command is
# shown as a user would type it, followed by what the tool prints.
# Usage: examples/tour.sh BUILD_DIR
set -u
build=$(cd "${1:-build}" && pwd)
bin_of() { find "$build" -type f -name "$1" -perm -u+x | head -n 1; }
VLCHECK=$(bin_of vlcheck); VLDIFF=$(bin_of vldiff); VLLABEL=$(bin_of vllabel); VLDEL=$(bin_of vldel)
VLLOG=$(bin_of vllog); VLCAT=$(bin_of vlcat)
sample="$build/examples/sample"
for p in "$VLCHECK" "$VLDIFF" "$VLLABEL" "$VLDEL" "$VLLOG" "$VLCAT"; do
  [ -x "$p" ] || { echo "tour: build the project first ($build)" >&2; exit 1; }
done
[ -d "$sample/VLVCS" ] || { echo "tour: no sample archives in $sample" >&2; exit 1; }

work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
cp -r "$sample/VLVCS" "$work/"
cd "$work"
unset VLUSERNAME
# The history's dates are shown in local time: the tour's are UTC.
export TZ=UTC

# Working copies: HELLO.C edited since its last version (keyword values as
# a retrieval fills them in never count as changes), CALC.PAS unchanged.
printf '%s\r\n' '/* $Name: HELLO.C $ $Revision: 3 $ */' '#include <stdio.h>' '' \
  'int main(int argc, char **argv)' '{' \
  '    const char *who = argc > 1 ? argv[1] : "there";' \
  '    printf("Hello, %s\n", who);' '    return 0;' '}' > HELLO.C
printf '%s\r\n' 'program Calc;' 'var a, b: integer;' 'begin' '  readln(a, b);' \
  '  writeln(a + b);' '  writeln(a * b);' 'end.' > CALC.PAS

run() {
  local tool=$1; shift
  local prog
  case $tool in
    vlcheck) prog=$VLCHECK ;; vldiff) prog=$VLDIFF ;; vllabel) prog=$VLLABEL ;; vldel) prog=$VLDEL ;;
    vllog) prog=$VLLOG ;; vlcat) prog=$VLCAT ;;
  esac
  echo "\$ $tool $*"
  "$prog" "$@" </dev/null 2>&1
  echo "[exit $?]"
  echo
}

run vlcheck HELLO.C CALC.PAS
run vldiff HELLO.C CALC.PAS
run vldiff /r1 /r3 HELLO.C
run vldiff /vREL1 /bFIX HELLO.C
run vllabel /aSHIPPED /r3 HELLO.C
run vldiff /vSHIPPED HELLO.C
run vllog HELLO.C
run vlcat /a /r3 HELLO.C
run vldel /r1 CALC.PAS
run vldiff /vFIRST /r2 CALC.PAS
run vlcheck /q HELLO.C CALC.PAS
