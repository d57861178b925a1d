# Linux on another processor, CMAKE_SYSTEM_PROCESSOR (set by the toolchain
# file that includes this one), from Debian's cross compiler for it
# (g++-PROCESSOR-linux-gnu). qemu's user-mode emulator (qemu-user-static)
# runs what it builds, wherever CMake or CTest runs one: the static programs
# as they are, the test programs, linked against the libraries of the cross
# sysroot, with that sysroot as the root of their loader.
set(CMAKE_SYSTEM_NAME Linux)
set(SUBSEQGEN_TRIPLE ${CMAKE_SYSTEM_PROCESSOR}-linux-gnu)

set(CMAKE_C_COMPILER ${SUBSEQGEN_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${SUBSEQGEN_TRIPLE}-g++)

# Libraries and headers come from the cross sysroot only; programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${SUBSEQGEN_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(SUBSEQGEN_QEMU qemu-${CMAKE_SYSTEM_PROCESSOR}-static)
if(SUBSEQGEN_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SUBSEQGEN_QEMU} -L ${CMAKE_FIND_ROOT_PATH})
endif()
