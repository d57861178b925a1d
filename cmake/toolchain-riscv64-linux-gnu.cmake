# Static Linux programs for riscv64, run under qemu-riscv64-static (see linux-cross.cmake).
set(CMAKE_SYSTEM_PROCESSOR riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
