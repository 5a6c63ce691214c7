#!/usr/bin/env bash
# Installs what the build needs, on a Debian machine, as root; with
# "package" also what the packages need, with "test" also what the test
# suite needs, with "bench" also what the benchmarks need.  Only missing
# pieces trigger apt-get.
#   bash tools/deps.sh [package | test [STAGE...] | bench [--heap]]
#   STAGE: the stages of tools/test.sh that need more: libcxx, i686,
#   aarch64, s390x, windows.  --heap: the benchmark's peak heap (valgrind).
set -euo pipefail

want=(cmake g++ make)
have() { command -v "$1" >/dev/null 2>&1; }
missing=()
for tool in "${want[@]}"; do have "$tool" || missing+=("$tool"); done
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)

if [ "${1:-}" = test ]; then
  have clang++ || missing+=(clang)
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || missing+=(libclang-rt-dev)
  have gs || missing+=(ghostscript)
  have pcxtoppm || missing+=(netpbm)
  /usr/bin/python3 -c 'import PIL' >/dev/null 2>&1 || missing+=(python3-pil)
  [ -x /usr/bin/time ] || missing+=(time)
  have man || missing+=(man-db)
  have strace || missing+=(strace)
fi

# The packages (cmake --build <dir> --target package): CPack has the .deb's
# dependencies computed by dpkg-shlibdeps (dpkg-dev) and finds the programs
# with file; groff renders the manual pages for the ZIP; the test of the
# ZIP unpacks it.
if [ "${1:-}" = test ] || [ "${1:-}" = package ]; then
  have dpkg-shlibdeps || missing+=(dpkg-dev)
  have file || missing+=(file)
  have groff || missing+=(groff-base)
fi
if [ "${1:-}" = test ]; then
  have unzip || missing+=(unzip)
fi

# The benchmarks (bench/run.sh, bench/batch.sh): Ghostscript makes their
# workloads, GNU time takes the converter's peak memory, Pillow checks the
# outputs; valgrind's massif measures the peak heap.
if [ "${1:-}" = bench ]; then
  have gs || missing+=(ghostscript)
  [ -x /usr/bin/time ] || missing+=(time)
  /usr/bin/python3 -c 'import PIL' >/dev/null 2>&1 || missing+=(python3-pil)
  if [ "${2:-}" = --heap ]; then
    have valgrind || missing+=(valgrind)
  fi
fi

# A package that no command or file shows.
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'; }
# The platform stages build GoogleTest from Debian's sources.
gtest_sources() { [ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest); }
stages=()
[ "${1:-}" != test ] || stages=("${@:2}")
for stage in "${stages[@]}"; do
  case $stage in
    libcxx)
      have clang++ || missing+=(clang)
      installed libc++-dev || missing+=(libc++-dev)
      installed libc++abi-dev || missing+=(libc++abi-dev)
      gtest_sources ;;
    i686)
      # g++-multilib conflicts with the other cross compilers; the i386 C
      # and C++ libraries run the programs natively.
      have i686-linux-gnu-g++ || missing+=(g++-i686-linux-gnu)
      installed lib32stdc++6 || missing+=(lib32stdc++6)
      gtest_sources ;;
    aarch64 | s390x)
      have "$stage-linux-gnu-g++" || missing+=("crossbuild-essential-${stage/aarch64/arm64}")
      have "qemu-$stage" || missing+=(qemu-user)
      gtest_sources ;;
    windows)
      # mingw-w64 with POSIX threads (std::thread in the tests); Debian's
      # 64-bit wine runs the programs.
      have x86_64-w64-mingw32-g++-posix || missing+=(g++-mingw-w64-x86-64-posix)
      have wine || missing+=(wine)
      installed wine64 || missing+=(wine64)
      gtest_sources ;;
  esac
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # Another apt-get may hold the lock for a while (a shared machine).
  apt-get install -y -qq -o DPkg::Lock::Timeout=600 "${missing[@]}" >/dev/null
fi
