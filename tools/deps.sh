#!/usr/bin/env bash
# Installs what the build needs, on a Debian machine, as root; with
# "package" also what the packages need, with "test" also what the test
# suite needs.  Only missing pieces trigger apt-get.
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
  have groff || missing+=(groff-base)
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

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi
