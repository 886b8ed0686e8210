#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for a bounded time:
#   fuzz/run_fuzzers.sh [seconds per target, default 60]
# Any crash, leak, timeout or sanitizer report fails the run; the input that
# caused it is left in build/fuzz/findings/ (keep it as a regression input in
# fuzz/regressions/<target>/).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
# FUZZ_SEED fixes libFuzzer's random seed (0, the default, draws one), so
# that a bounded run such as CI's takes the same path through the inputs
# each time.
seed=${FUZZ_SEED:-0}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

# Absolute paths: the tool target works in a folder of its own.
work=$PWD/build/fuzz/work
findings=$PWD/build/fuzz/findings
mkdir -p "$findings" fuzz/regressions/lz fuzz/regressions/stage fuzz/regressions/tool fuzz/regressions/config \
  fuzz/regressions/obj fuzz/regressions/base fuzz/corpus/base \
  fuzz/corpus/lz fuzz/corpus/stage fuzz/corpus/tool fuzz/corpus/config fuzz/corpus/obj
# FUZZ_TARGETS="base" runs one target alone.
for target in ${FUZZ_TARGETS:-lz stage tool config obj base}; do
  rm -rf "$work/$target" && mkdir -p "$work/$target"
  echo "=== fuzzing $target for ${seconds}s"
  status=0
  build/fuzz/fuzz/fuzz_$target \
    -seed="$seed" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
    -print_final_stats=1 -artifact_prefix="$findings/$target-" \
    "$work/$target" "$PWD/fuzz/corpus/$target" "$PWD/fuzz/regressions/$target" >"$work/$target.log" 2>&1 || status=$?
  grep -E "DONE|number_of_executed_units|==[0-9]+==|SUMMARY|ERROR" "$work/$target.log" || true
  if [ "$status" -ne 0 ]; then
    tail -40 "$work/$target.log" >&2
    echo "fuzz target $target failed with status $status; inputs in $findings" >&2
    exit 1
  fi
done
