# Stages the WebAssembly program for the end-to-end suite: the launcher of
# the staged package PACKAGE, its first line naming NODE, as OUTPUT, and the
# program beside it, as the launcher looks for it.
#   cmake -DNODE=PATH -DPACKAGE=DIR -DOUTPUT=PATH -P stage_wasi_program.cmake
file(READ ${PACKAGE}/subseqgen.js launcher)
string(REGEX REPLACE "^#![^\n]*" "#!${NODE}" launcher "${launcher}")
get_filename_component(directory ${OUTPUT} DIRECTORY)
file(WRITE ${OUTPUT} "${launcher}")
file(CHMOD ${OUTPUT} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
  WORLD_EXECUTE)
file(COPY_FILE ${PACKAGE}/subseqgen.wasm ${directory}/subseqgen.wasm ONLY_IF_DIFFERENT)
