# Shared part of the toolchain files for Debian's Linux cross compilers
# (packages crossbuild-essential-<arch>, g++-<triplet>).  The including
# file sets pcltools_triplet and CMAKE_SYSTEM_PROCESSOR, and
# pcltools_emulator when the target's programs cannot run here natively.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${pcltools_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${pcltools_triplet}-g++)

# The target's headers and libraries live under /usr/<triplet>.
set(CMAKE_FIND_ROOT_PATH /usr/${pcltools_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest (and the GoogleTest discovery at build time) runs the target's
# programs through qemu-user with the target's libraries from /usr/<triplet>
# (package qemu-user; its binfmt_misc entries need not be registered).
if(pcltools_emulator)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${pcltools_emulator} -L /usr/${pcltools_triplet})
endif()
