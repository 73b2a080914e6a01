#!/usr/bin/env bash
# The README's migration of the tour's sample archives, run as written there
# (into a scratch repository instead of /tmp/sample-repo), and the history
# git then holds. Skips (77) without git.
#   migrate_test.sh BUILD_DIR
set -u
build=$(cd "$1" && pwd)
command -v git >/dev/null 2>&1 || { echo "SKIP: git is not installed"; exit 77; }
repo=$(mktemp -d)
trap 'rm -rf "$repo"' EXIT
export GIT_CONFIG_NOSYSTEM=1 HOME=$repo TZ=UTC
unset VLUSERNAME

git init -q -b main "$repo/sample-repo" || exit 1
(cd "$build/examples/sample" && ../../tools/export/vlexport 2>/dev/null) |
  git -C "$repo/sample-repo" fast-import --done --quiet || { echo "FAIL: import"; exit 1; }

failed=0
expect() {
  local what=$1 want=$2 got=$3
  [[ $got == "$want" ]] || { printf 'FAIL: %s\n--- want\n%s\n--- got\n%s\n' "$what" "$want" "$got"; failed=1; }
}
g() { git -C "$repo/sample-repo" "$@"; }
expect "main" "$(printf '%s\n' 'Takes a name from the command line.' 'Greets the world.' \
  'Multiplies as well.' 'First version.' 'Adds two numbers.')" "$(g log --format=%s main)"
expect "branches" "$(printf '%s\n' FIX main)" "$(g for-each-ref --format='%(refname:short)' refs/heads)"
expect "tags" "$(printf '%s\n' BETA FIRST REL1)" "$(g tag)"
expect "FIX" "Branch fix: flush the output." "$(g log -1 --format=%s FIX)"
expect "files" "$(printf '%s\n' CALC.PAS HELLO.C)" "$(g ls-tree --name-only main)"
[[ $failed -eq 0 ]] && echo "PASS: the sample archives migrated"
exit $failed
