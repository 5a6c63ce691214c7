# 32-bit x86 Linux, built with Debian's g++-i686-linux-gnu (g++-multilib
# conflicts with the other cross compilers).  The programs and the tests
# run natively on an x86-64 kernel with the i386 C and C++ libraries
# (packages libc6-i386, lib32stdc++6).
set(pcltools_triplet i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
