# The tests of a WebAssembly build, in a tree of the build machine made by
# that build (wasi.cmake), whose staged package is SUBSEQGEN_WASI_PACKAGE:
# the end-to-end suite with the package's launcher as the program, under
# Node; the cross-check with this tree's Linux program; the package's
# install. The other legs' unit tests hold the code they share.
find_package(GTest REQUIRED)
include(GoogleTest)
find_program(SUBSEQGEN_NODE node REQUIRED)
find_program(SUBSEQGEN_NPM npm REQUIRED)

# The program under test: the staged package's launcher, started by this
# Node (the tests start it with no PATH to find one in), as it stands after
# each build of the package.
set(under_test ${CMAKE_CURRENT_BINARY_DIR}/subseqgen)
file(WRITE ${under_test} "#!/bin/sh\nexec '${SUBSEQGEN_NODE}' '${SUBSEQGEN_WASI_PACKAGE}/subseqgen.js' \"$@\"\n")
file(CHMOD ${under_test} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)

add_executable(end_to_end_tests end_to_end_test.cpp failure_report_test.cpp launch_posix.cpp
  posix_end_to_end_test.cpp terminal_test.cpp)
target_include_directories(end_to_end_tests PRIVATE ${PROJECT_SOURCE_DIR})
# No fault program and no symbol table: WebAssembly has no faults a program
# can catch and no code addresses; the tests that need them say so.
target_compile_definitions(end_to_end_tests PRIVATE
  SUBSEQGEN_WASI
  SUBSEQGEN_FAULT_INSTRUCTIONS="tests/fault_instructions_x86.h"
  SUBSEQGEN_PROGRAM="${under_test}"
  FAULT_PROGRAM="${under_test}"
  SUBSEQGEN_SYMBOLS=""
  FAULT_PROGRAM_SYMBOLS="")
target_link_libraries(end_to_end_tests PRIVATE GTest::gtest GTest::gtest_main)
set(SUBSEQGEN_TEST_ENVIRONMENT "LANG=C;LC_ALL=C")
gtest_discover_tests(end_to_end_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_FILTER "-PosixSerial.*"
  PROPERTIES ENVIRONMENT "${SUBSEQGEN_TEST_ENVIRONMENT}")
add_test(NAME PosixSerial.ControlCOnASlowReaderEndsWithAWholeItem
  COMMAND end_to_end_tests --gtest_filter=PosixSerial.ControlCOnASlowReaderEndsWithAWholeItem)
set_tests_properties(PosixSerial.ControlCOnASlowReaderEndsWithAWholeItem PROPERTIES
  ENVIRONMENT "${SUBSEQGEN_TEST_ENVIRONMENT}" RUN_SERIAL TRUE)

# The Linux build against this one over the cross-check's whole table.
add_test(NAME CrossCheck.WasiAgreesWithLinux
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/cross_check.sh
    x86-64 $<TARGET_FILE:subseqgen> -- wasi ${SUBSEQGEN_NODE} ${SUBSEQGEN_WASI_PACKAGE}/subseqgen.js)

# The package as npm packs it, installed with no network and run.
add_test(NAME Npm.PackageInstallsOfflineAndRuns
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/npm_install_check.sh ${SUBSEQGEN_NPM} ${SUBSEQGEN_WASI_PACKAGE}
    ${CMAKE_CURRENT_BINARY_DIR}/npm-install)
