#!/usr/bin/env bash
# Runs the tour on the sample archives and compares what it prints with
# tour.expected. Usage: tour_test.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
diff -u "$here/tour.expected" <(bash "$here/tour.sh" "$1")
