#!/usr/bin/env bash
# Builds and runs every test, twice: once with g++ (warnings are errors),
# followed by the fault stage on that build (failing system calls, kills,
# file size and address-space limits, FIFOs), and once with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer, where the fuzz targets
# also run for a bounded time.
#   FUZZ_SECONDS  seconds per fuzz target (default 60; 0 skips fuzzing)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-60}

bash tools/deps.sh test

echo "== stage 1: g++ build and tests"
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPCLTOOLS_WERROR=ON >/dev/null
cmake --build build/test -j "$jobs"
ctest --test-dir build/test --output-on-failure -j "$jobs" -LE faults

echo "== stage 2: faults: failing system calls, kills, ulimit -f and -v, FIFOs"
ctest --test-dir build/test --output-on-failure -V -L faults

echo "== stage 3: clang with AddressSanitizer and UndefinedBehaviorSanitizer"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
CC=clang CXX=clang++ cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug \
  -DPCLTOOLS_WERROR=ON -DPCLTOOLS_SANITIZE=ON -DPCLTOOLS_FUZZ=ON >/dev/null
cmake --build build/sanitize -j "$jobs"
ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

if [ "$fuzz_seconds" -gt 0 ]; then
  echo "== stage 4: fuzzing, $fuzz_seconds s per target"
  for target in build/sanitize/tests/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    name=${target##*/fuzz_}
    work=build/sanitize/fuzz-work/$name
    mkdir -p "$work"
    echo "-- $name"
    "$target" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 "$work" "tests/fuzz/corpus/$name" 2>"$work/log" \
      || { tail -n 60 "$work/log"; exit 1; }
    grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "$work/log" || true
  done
fi
echo "== all tests passed"
