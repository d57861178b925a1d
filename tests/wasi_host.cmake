# The tests of a WebAssembly build, in a tree of the build machine made by
# that build (wasi.cmake), whose staged package is SUBSEQGEN_WASI_PACKAGE:
# the end-to-end suite with the package's launcher as the program, under
# Node; the cross-check with this tree's Linux program; the package's
# install. The other legs' unit tests hold the code they share.
find_package(GTest REQUIRED)
include(GoogleTest)
find_program(SUBSEQGEN_NODE node REQUIRED)
find_program(SUBSEQGEN_NPM npm REQUIRED)
# The oldest Node the package declares (SUBSEQGEN_OLDEST_NODE, its engines)
# is the oldest these tests run on: an older one would pass or fail them
# for reasons of its own.
execute_process(COMMAND ${SUBSEQGEN_NODE} --version OUTPUT_VARIABLE node_version OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX REPLACE "^v" "" node_version "${node_version}")
if(node_version VERSION_LESS SUBSEQGEN_OLDEST_NODE)
  message(FATAL_ERROR
    "The WebAssembly build's tests need Node ${SUBSEQGEN_OLDEST_NODE} or later; ${SUBSEQGEN_NODE} is ${node_version}")
endif()

# The program under test: the staged package's launcher and program, as
# each build leaves them, the launcher started by this Node itself (the
# tests start it with no PATH to find one in, and trace its one exec).
set(under_test ${CMAKE_CURRENT_BINARY_DIR}/wasi-program/subseqgen)
add_custom_target(wasi_program ALL
  COMMAND ${CMAKE_COMMAND} -DNODE=${SUBSEQGEN_NODE} -DPACKAGE=${SUBSEQGEN_WASI_PACKAGE} -DOUTPUT=${under_test}
    -P ${CMAKE_CURRENT_SOURCE_DIR}/stage_wasi_program.cmake)

add_executable(end_to_end_tests end_to_end_test.cpp failure_report_test.cpp byte_table_test.cpp launch_posix.cpp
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
  FAULT_PROGRAM_SYMBOLS=""
  BYTE_TABLE="${CMAKE_CURRENT_SOURCE_DIR}/byte_table.tsv")
target_link_libraries(end_to_end_tests PRIVATE GTest::gtest GTest::gtest_main)
add_dependencies(end_to_end_tests wasi_program)
set(SUBSEQGEN_TEST_ENVIRONMENT "LANG=C;LC_ALL=C")
gtest_discover_tests(end_to_end_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_FILTER "-PosixSerial.*"
  PROPERTIES ENVIRONMENT "${SUBSEQGEN_TEST_ENVIRONMENT}")
add_test(NAME PosixSerial.ControlCOnASlowReaderEndsWithAWholeItem
  COMMAND end_to_end_tests --gtest_filter=PosixSerial.ControlCOnASlowReaderEndsWithAWholeItem)
set_tests_properties(PosixSerial.ControlCOnASlowReaderEndsWithAWholeItem PROPERTIES
  ENVIRONMENT "${SUBSEQGEN_TEST_ENVIRONMENT}" RUN_SERIAL TRUE)
# The byte table's rows of the decimal comma, under a German locale.
add_test(NAME ByteTable.UnderAGermanLocale COMMAND end_to_end_tests --gtest_filter=ByteTable.*)
set_tests_properties(ByteTable.UnderAGermanLocale PROPERTIES
  ENVIRONMENT "LANG=de_DE.UTF-8;LC_ALL=de_DE.UTF-8;SUBSEQGEN_DECIMAL_MARK=,")

# The Linux build against this one over the cross-check's whole table.
add_test(NAME CrossCheck.WasiAgreesWithLinux
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/cross_check.sh
    x86-64 $<TARGET_FILE:subseqgen> -- wasi ${SUBSEQGEN_NODE} ${SUBSEQGEN_WASI_PACKAGE}/subseqgen.js)

# The package as npm packs it, installed with no network and run, and its
# launcher's locales and Node's ways with arguments and signals, under the
# machine's Node; then both under Debian 12's own Node, the oldest the
# package declares, which scripts/test unpacks in SUBSEQGEN_DEBIAN_NODE.
get_filename_component(node_folder ${SUBSEQGEN_NODE} DIRECTORY)
add_test(NAME Npm.PackageInstallsOfflineAndRuns
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/npm_install_check.sh ${SUBSEQGEN_NPM} ${SUBSEQGEN_WASI_PACKAGE}
    ${CMAKE_CURRENT_BINARY_DIR}/npm-install ${node_folder})
add_test(NAME Npm.LauncherTakesTheLocalesMarkAndNodesArguments
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/launcher_check.sh ${SUBSEQGEN_WASI_PACKAGE}/subseqgen.js ${node_folder})
add_test(NAME Npm.PackageRunsUnderDebianNode
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/debian_node_check.sh ${PROJECT_SOURCE_DIR} ${SUBSEQGEN_NPM}
    ${SUBSEQGEN_WASI_PACKAGE} ${CMAKE_CURRENT_BINARY_DIR}/debian-node ${SUBSEQGEN_OLDEST_NODE} ${SUBSEQGEN_DEBIAN_NODE})
set_tests_properties(Npm.PackageRunsUnderDebianNode PROPERTIES SKIP_RETURN_CODE 77)
