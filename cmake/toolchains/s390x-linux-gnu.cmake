# IBM Z Linux (big-endian, char is unsigned), built with Debian's
# crossbuild-essential-s390x; the tests run under qemu-s390x.
set(pcltools_triplet s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(pcltools_emulator qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
