# The tests of the WebAssembly build. They are programs of the build machine:
# a tree of it (host/) builds the end-to-end suite with the package's
# launcher as the program under test (run by Node as the qemu legs' programs
# run by qemu), the Linux program to cross-check with, and the package's
# test, for this build's staged package. Its tests are this tree's.
include(ExternalProject)
find_program(SUBSEQGEN_HOST_CXX NAMES g++ c++ clang++ REQUIRED)
set(host ${CMAKE_CURRENT_BINARY_DIR}/host)
set(SUBSEQGEN_DEBIAN_NODE ${PROJECT_SOURCE_DIR}/build/debian-node CACHE PATH
  "Debian 12's own Node, unpacked (scripts/test does it), for the package's test under the oldest Node it declares")
ExternalProject_Add(host_tests
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${host}
  CMAKE_ARGS -DCMAKE_CXX_COMPILER=${SUBSEQGEN_HOST_CXX} -DCMAKE_BUILD_TYPE=Release
    -DSUBSEQGEN_WASI_PACKAGE=${SUBSEQGEN_NPM_DIR} -DSUBSEQGEN_OLDEST_NODE=${SUBSEQGEN_OLDEST_NODE}
    -DSUBSEQGEN_DEBIAN_NODE=${SUBSEQGEN_DEBIAN_NODE}
  # Its own build decides whether a source changed.
  BUILD_ALWAYS TRUE
  INSTALL_COMMAND "")
add_dependencies(host_tests subseqgen)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/host_tests.cmake "subdirs(\"${host}\")\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/host_tests.cmake)
