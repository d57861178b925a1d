# Static Linux programs for aarch64, run under qemu-aarch64-static (see linux-cross.cmake).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
