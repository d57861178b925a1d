# WebAssembly programs for WASI (preview 1), from Debian's clang with its
# wasm32 C library (wasi-libc), C++ library (libc++, libc++abi, built without
# exceptions) and run-time library, linked by lld; run through Node's WASI
# by the launcher of the npm package.
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
# CMake knows no WASI system of its own: cmake/Platform/WASI.cmake tells it.
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})

set(SUBSEQGEN_TRIPLE wasm32-wasi)
set(CMAKE_C_COMPILER clang-19)
set(CMAKE_CXX_COMPILER clang++-19)
set(CMAKE_C_COMPILER_TARGET ${SUBSEQGEN_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${SUBSEQGEN_TRIPLE})
# Debian puts the target's headers and libraries under /usr/include/wasm32-wasi
# and /usr/lib/wasm32-wasi, which clang finds from the sysroot /usr.
set(CMAKE_SYSROOT /usr)
set(CMAKE_CXX_FLAGS_INIT "-fno-exceptions")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld")
# The linker of the build machine's binutils knows no WebAssembly.
set(CMAKE_AR llvm-ar CACHE FILEPATH "")
set(CMAKE_RANLIB llvm-ranlib CACHE FILEPATH "")
set(CMAKE_NM llvm-nm CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(SUBSEQGEN_NODE node)
