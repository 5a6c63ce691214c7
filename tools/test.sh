#!/usr/bin/env bash
# Builds and runs every test, in stages (all of them by default, in this
# order; about 15 minutes on two cores):
#   gcc       g++, warnings as errors: the whole suite but the fault stage
#   faults    gcc's programs under failing system calls, kills, file size
#             and address-space limits and FIFOs (tests/faults)
#   sanitize  clang with AddressSanitizer and UndefinedBehaviorSanitizer:
#             the whole suite
#   fuzz      each fuzz target for FUZZ_SECONDS (builds sanitize's tree)
#   package   the .deb of gcc's build: built, inspected, installed with
#             dpkg -i, used (dotweave, inlayer, man) and removed with dpkg -r,
#             leaving the system as it was; and the ZIP's layout
#   libcxx    clang with libc++, the C++ library of macOS: the whole suite,
#             and the outputs compared with gcc's build
#   i686      32-bit x86 Linux (cross-built, runs natively): the whole suite,
#             and the outputs compared with gcc's build
#   aarch64   64-bit ARM Linux (unsigned char, no SSE2), cross-built, under
#             qemu-user: the unit tests, and the outputs compared
#   s390x     IBM Z Linux (big-endian), likewise
#   windows   64-bit Windows, cross-built with mingw-w64, under wine: the unit
#             tests, the end-to-end tests with Windows's own (read-only
#             attribute, backslash paths, the console, files held by another
#             program, names beyond ASCII), the outputs compared, and the ZIP
# The README test (docs_test_readme) runs in the gcc stage only: it builds
# its scratch copy of the tree with tools/demo.sh, g++ whatever the stage.
# The comparison (tools/compare_builds.py) runs both programs of both
# builds on Ghostscript's PCL and more, in every output format and with
# and without inlayer's -P -X, and wants the same bytes everywhere.
#
# Quicker, while iterating: name the stages to run, as arguments or in
# TEST_STAGES, e.g.  bash tools/test.sh gcc aarch64
#                    TEST_STAGES="libcxx i686" bash tools/test.sh
#   FUZZ_SECONDS  seconds per fuzz target (default 60; 0 skips fuzzing)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-60}
all_stages=(gcc faults sanitize fuzz package libcxx i686 aarch64 s390x windows)

if [ $# -gt 0 ]; then
  stages=("$@")
elif [ -n "${TEST_STAGES:-}" ]; then
  read -r -a stages <<<"$TEST_STAGES"
else
  stages=("${all_stages[@]}")
fi
for stage in "${stages[@]}"; do
  case " ${all_stages[*]} " in
    *" $stage "*) ;;
    *) echo "tools/test.sh: unknown stage '$stage' (stages: ${all_stages[*]})" >&2; exit 2 ;;
  esac
done

bash tools/deps.sh test "${stages[@]}"

# Prints the tests a build's last ctest run skipped, each with its reason:
# GoogleTest's one by one, the Python tests' by file and reason.
show_skips() {
  awk '/: Skipped$/ { grab = 1; reason = ""; next }
       grab && /^\[  SKIPPED \]/ {
         sub(/^\[  SKIPPED \] /, ""); sub(/ \([0-9]+ ms\)$/, "")
         print "   skipped " $0 ": " reason; grab = 0; next }
       grab { reason = reason (reason == "" ? "" : " ") $0 }
       / \.\.\. skipped ["\047].*["\047]$/ {
         id = $2; gsub(/[()]/, "", id); split(id, part, ".")
         reason = $0; sub(/^.* \.\.\. skipped ["\047]/, "", reason); sub(/["\047]$/, "", reason)
         python[part[1] ".py: " reason]++ }
       END { for (key in python) {
               split(key, half, ": ")
               print "   skipped " python[key] " of " substr(key, 1, index(key, ": ") - 1) ": " \
                     substr(key, index(key, ": ") + 2) } }' \
    "$1/Testing/Temporary/LastTest.log"
}

# Builds the native programs that the comparisons take as the reference
# (gcc's tree; nothing to do when the gcc stage has run).
native_programs() {
  cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPCLTOOLS_WERROR=ON >/dev/null
  cmake --build build/test -j "$jobs" --target dotweave inlayer
}

# compare BUILD [--windows] [RUNNER...]: the outputs of BUILD's programs
# against the native ones (--windows: BUILD's are Windows programs).
compare() {
  local build=$1 flags=()
  shift
  if [ "${1:-}" = --windows ]; then
    flags=(--windows)
    shift
  fi
  native_programs
  /usr/bin/python3 tools/compare_builds.py --work "build/compare/${build##*/}" \
    --native build/test --other "$build" "${flags[@]}" -- "$@"
}

# cross_build NAME TOOLCHAIN: configures and builds build/NAME with the
# toolchain file, GoogleTest built from Debian's sources.
cross_build() {
  cmake -S . -B "build/$1" -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/$2.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPCLTOOLS_WERROR=ON \
    -DPCLTOOLS_GTEST_SOURCE=/usr/src/googletest >/dev/null
  cmake --build "build/$1" -j "$jobs"
}

gcc_build() {
  cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPCLTOOLS_WERROR=ON >/dev/null
  cmake --build build/test -j "$jobs"
}

stage_gcc() {
  gcc_build
  ctest --test-dir build/test --output-on-failure -j "$jobs" -LE faults
  show_skips build/test
}

# One test, run alone: its runs are timed against each other.
stage_faults() {
  gcc_build
  ctest --test-dir build/test --output-on-failure -V -L faults
}

stage_package() {
  gcc_build
  bash tests/package/test_packages.sh deb build/test
  bash tests/package/test_packages.sh zip build/test
}

# The README test sets up a scratch copy of the tree with tools/demo.sh,
# which builds with the default g++ whatever build runs the test: the other
# native stages would only repeat the gcc stage's run of it (some 12 s each).
other_build_skips=(-E '^docs_test_readme$')

# For the sanitized tests and the fuzz targets alike.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

sanitize_build() {
  CC=clang CXX=clang++ cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug \
    -DPCLTOOLS_WERROR=ON -DPCLTOOLS_SANITIZE=ON -DPCLTOOLS_FUZZ=ON >/dev/null
  cmake --build build/sanitize -j "$jobs"
}

stage_sanitize() {
  sanitize_build
  ctest --test-dir build/sanitize --output-on-failure -j "$jobs" "${other_build_skips[@]}"
  show_skips build/sanitize
}

stage_fuzz() {
  if [ "$fuzz_seconds" -le 0 ]; then
    echo "FUZZ_SECONDS=$fuzz_seconds: no fuzzing"
    return
  fi
  sanitize_build
  for target in build/sanitize/tests/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    name=${target##*/fuzz_}
    work=build/sanitize/fuzz-work/$name
    mkdir -p "$work"
    echo "-- $name, $fuzz_seconds s"
    "$target" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 "$work" "tests/fuzz/corpus/$name" 2>"$work/log" \
      || { tail -n 60 "$work/log"; exit 1; }
    grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "$work/log" || true
  done
}

# ---- platforms: libc++, 32-bit x86, ARM, big-endian ----

stage_libcxx() {
  CC=clang CXX=clang++ cmake -S . -B build/libcxx -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPCLTOOLS_WERROR=ON -DCMAKE_CXX_FLAGS=-stdlib=libc++ -DCMAKE_EXE_LINKER_FLAGS=-stdlib=libc++ \
    -DPCLTOOLS_GTEST_SOURCE=/usr/src/googletest >/dev/null
  cmake --build build/libcxx -j "$jobs"
  ctest --test-dir build/libcxx --output-on-failure -j "$jobs" -LE faults "${other_build_skips[@]}"
  show_skips build/libcxx
  compare build/libcxx
}

stage_i686() {
  cross_build i686 i686-linux-gnu
  ctest --test-dir build/i686 --output-on-failure -j "$jobs" -LE faults "${other_build_skips[@]}"
  show_skips build/i686
  compare build/i686
}

# qemu_stage ARCH: build/ARCH with its toolchain file, the unit tests under
# qemu-ARCH (through the toolchain's emulator), and the comparison.
qemu_stage() {
  cross_build "$1" "$1-linux-gnu"
  ctest --test-dir "build/$1" --output-on-failure -j "$jobs"
  show_skips "build/$1"
  compare "build/$1" "qemu-$1" -L "/usr/$1-linux-gnu"
}

stage_aarch64() { qemu_stage aarch64; }
stage_s390x() { qemu_stage s390x; }

# ---- Windows: cross-built with mingw-w64, run under wine ----

# The wine of build/win64: a prefix of its own in the build, and one
# wineserver kept for the whole stage (each program would otherwise start
# and end one of its own, seconds instead of a tenth), ended with it.
# wineboot makes the prefix the first time and starts wine's own services,
# which live as long as the server: started here, with no test's output
# open, they keep no test waiting for the end of its output.
win64_prefix=$root/build/win64/wineprefix
stop_wine() { WINEPREFIX=$win64_prefix wineserver -k 2>/dev/null || true; }
start_wine() {
  mkdir -p "$win64_prefix"
  trap stop_wine EXIT
  # (Fails when a server of the prefix runs already: that one serves.)
  WINEPREFIX=$win64_prefix wineserver -p </dev/null >/dev/null 2>&1 || true
  echo "-- starting wine in $win64_prefix"
  WINEPREFIX=$win64_prefix WINEDEBUG=-all wineboot --init </dev/null >/dev/null 2>&1
}

stage_windows() {
  start_wine
  cross_build win64 x86_64-w64-mingw32
  ctest --test-dir build/win64 --output-on-failure -j "$jobs"
  show_skips build/win64
  compare build/win64 --windows env WINEPREFIX="$win64_prefix" WINEDEBUG=-all LC_ALL=C.UTF-8 wine
  WINEPREFIX=$win64_prefix bash tests/package/test_packages.sh zip build/win64 build/test
  stop_wine
  trap - EXIT
}

# ---- run the stages, each timed ----

times=()
for stage in "${stages[@]}"; do
  echo "== stage $stage"
  start=$SECONDS
  "stage_$stage"
  times+=("$(printf '%-9s %4d s' "$stage" $((SECONDS - start)))")
done
echo "== stage times"
printf '   %s\n' "${times[@]}"
echo "== all tests passed (stages: ${stages[*]})"
