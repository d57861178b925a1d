# 32-bit Windows console programs from Debian's MinGW-w64 cross compiler
# (g++-mingw-w64-i686), run under wine wherever CMake or CTest runs one.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

# Libraries and headers come from the cross sysroot only; programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program is linked statically, the compiler's own runtime included, so
# that it needs no DLL beyond those every Windows system has.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests run under wine, in a prefix of their own inside the build tree and
# without wine's diagnostics on standard error.
find_program(SUBSEQGEN_WINE wine)
if(SUBSEQGEN_WINE)
  set(SUBSEQGEN_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine)
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${SUBSEQGEN_WINE_PREFIX} WINEDEBUG=-all ${SUBSEQGEN_WINE})
endif()
