#!/usr/bin/env bash
# Installs what the build (and, with "test", the test suite) needs, on a
# Debian machine, as root.  Only missing pieces trigger apt-get.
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

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi
