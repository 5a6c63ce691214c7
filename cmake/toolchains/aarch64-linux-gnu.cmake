# 64-bit ARM Linux (little-endian, char is unsigned, no SSE2), built with
# Debian's crossbuild-essential-arm64; the tests run under qemu-aarch64.
set(pcltools_triplet aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(pcltools_emulator qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
