# The npm package of the WebAssembly build, staged in npm/ of the build tree
# as `npm pack` takes it: package.json with the version of project(), the
# launcher (the package's command), the program, the manual page, the
# README for npm users and the licence. scripts/package packs it.
set(SUBSEQGEN_NPM_DIR ${CMAKE_BINARY_DIR}/npm)
# The oldest Node the launcher runs on, by its major version: the one a test
# runs the installed package under (Debian 12's own), as package.json's
# engines declare it and the tests demand of the Node they run on.
set(SUBSEQGEN_OLDEST_NODE 18)
configure_file(npm/package.json.in ${SUBSEQGEN_NPM_DIR}/package.json @ONLY)
configure_file(npm/subseqgen.js ${SUBSEQGEN_NPM_DIR}/subseqgen.js COPYONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
configure_file(npm/README.md ${SUBSEQGEN_NPM_DIR}/README.md @ONLY)
configure_file(LICENSE ${SUBSEQGEN_NPM_DIR}/LICENSE COPYONLY)
configure_file(doc/subseqgen.1.in ${SUBSEQGEN_NPM_DIR}/subseqgen.1 @ONLY)
# The program beside its launcher, without the names of its functions:
# nothing reads them, and they were a third of the package.
target_link_options(subseqgen PRIVATE -Wl,--strip-all)
add_custom_command(TARGET subseqgen POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:subseqgen> ${SUBSEQGEN_NPM_DIR}/subseqgen.wasm)
