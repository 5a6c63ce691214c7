# 64-bit Windows, cross-built with Debian's mingw-w64 (package
# g++-mingw-w64-x86-64-posix: the POSIX thread model, which std::thread of
# the tests needs).  The programs are linked statically: a program that
# needs the mingw run-time DLLs does not start where they are missing
# (wine ends it with status 53 and no message).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(pcltools_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${pcltools_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${pcltools_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${pcltools_triplet}-windres)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

set(CMAKE_FIND_ROOT_PATH /usr/${pcltools_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest (and the GoogleTest discovery at build time) runs the programs
# under wine (Debian's wine64), in a wine prefix of the build's own, so
# that the tests never touch the user's ~/.wine; WINEDEBUG=-all keeps
# wine's own diagnostics off the programs' output, and a UTF-8 locale makes
# wine read the arguments and file names of Linux as UTF-8 (in the C locale
# an "ä" would not reach the program).
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all LC_ALL=C.UTF-8 wine)
