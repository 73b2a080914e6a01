#!/usr/bin/env bash
# Fuzzing: a second build with clang (AddressSanitizer, UndefinedBehavior-
# Sanitizer, libFuzzer coverage) into build-fuzz, seed corpora from the
# fixture builder, then each target: first the saved crashing inputs of
# fuzz/regress/<target>/ are replayed, then the target runs for FUZZ_SECONDS
# (default 60) or FUZZ_RUNS executions, whichever ends first. The runs use
# a fixed seed (FUZZ_SEED, default 1) on a fresh corpus, so a shorter run
# explores a prefix of what a longer run with the same seed explored. Any
# finding fails the script; the input that caused it is left in
# build-fuzz/findings/<target>/.
#
#   .ci/fuzz.sh [TARGET...]     all targets when none is named
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
runs=${FUZZ_RUNS:-200000}
seed=${FUZZ_SEED:-1}

flags="-fsanitize=fuzzer-no-link -fno-omit-frame-pointer -g"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVL_FUZZ=ON -DVL_SANITIZE=ON -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
cmake --build "$build" --target fuzz_all

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in fuzz_vcf fuzz_expand fuzz_compress fuzz_config fuzz_list fuzz_del fuzz_label fuzz_export fuzz_exportmap fuzz_web; do
    [ -x "$build/fuzz/$t" ] && targets+=("$t")
  done
fi

export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
seeds=$build/seeds
rm -rf "$seeds"
"$build/fuzz/fuzz_seeds" "$seeds"

failed=()
for t in "${targets[@]}"; do
  exe=$build/fuzz/$t
  corpus=$build/corpus/$t
  findings=$build/findings/$t
  rm -rf "$corpus"
  mkdir -p "$corpus" "$findings"
  regress=$root/fuzz/regress/$t
  if [ -d "$regress" ] && [ -n "$(ls -A "$regress")" ]; then
    echo "== $t: replaying $(ls "$regress" | wc -l) saved inputs"
    if ! "$exe" "$regress"/* >"$findings/regress.log" 2>&1; then
      echo "!! $t: a saved input fails again (see $findings/regress.log)"
      tail -30 "$findings/regress.log"
      failed+=("$t")
      continue
    fi
  fi
  echo "== $t: fuzzing for ${seconds}s"
  dirs=("$corpus")
  [ -d "$seeds/$t" ] && dirs+=("$seeds/$t")
  [ -d "$regress" ] && dirs+=("$regress")
  if ! "$exe" -seed="$seed" -runs="$runs" -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$findings/" -print_final_stats=1 "${dirs[@]}" \
      >"$findings/fuzz.log" 2>&1; then
    echo "!! $t: finding (see $findings/fuzz.log)"
    grep -m1 -A20 "ERROR\|fuzz property failed\|runtime error" "$findings/fuzz.log" || tail -30 "$findings/fuzz.log"
    failed+=("$t")
    continue
  fi
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$findings/fuzz.log" | sed "s/^/   $t /"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found problems in: ${failed[*]}"
  exit 1
fi
echo "fuzzing: no findings"
