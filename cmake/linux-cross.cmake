# Linux on another processor, CMAKE_SYSTEM_PROCESSOR (set by the toolchain
# file that includes this one), from Debian's cross compiler for it
# (g++-PROCESSOR-linux-gnu). Every program is linked statically, so that qemu's
# user-mode emulator (qemu-user-static) runs it without the target's
# libraries, wherever CMake or CTest runs one.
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

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(SUBSEQGEN_QEMU qemu-${CMAKE_SYSTEM_PROCESSOR}-static)
if(SUBSEQGEN_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SUBSEQGEN_QEMU})
endif()
