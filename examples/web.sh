#!/usr/bin/env bash
# Serves the sample archives in a web browser: copies them into a scratch
# directory, as the tour does, and runs vlweb there until Ctrl-C. vlweb
# prints the address to open (http://127.0.0.1:PORT/); further arguments go
# to vlweb (/p8080 for a port of your choosing).
# Usage: examples/web.sh BUILD_DIR [vlweb switches...]
set -u
build=$(cd "${1:-build}" && pwd)
shift
VLWEB=$(find "$build" -type f -name vlweb -perm -u+x | head -n 1)
sample="$build/examples/sample"
[ -x "$VLWEB" ] || { echo "web: build the project first ($build)" >&2; exit 1; }
[ -d "$sample/VLVCS" ] || { echo "web: no sample archives in $sample" >&2; exit 1; }

work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
cp -r "$sample/VLVCS" "$work/"
cd "$work"
unset VLUSERNAME
export TZ=UTC
echo "web: serving the sample archives copied to $work (Ctrl-C ends it)" >&2
"$VLWEB" "$@" </dev/null
