# Two builds of one commit give the same program, byte for byte, wherever
# the sources and the build tree lie, so that anyone can check a published
# program against its sources. Included before any target is made, so that
# every target, the program's libraries too, is compiled this way.

# No path of the build machine goes into an object file (__FILE__, debug
# information). The build tree's own map comes last: the compilers take the
# last one that matches, and the tree may lie inside the sources.
add_compile_options(
  $<$<COMPILE_LANGUAGE:CXX>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.>
  $<$<COMPILE_LANGUAGE:CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}=build>)

# The GNU linker writes the time of the link into a PE image's header unless
# told not to. An ELF image holds no time, and its build ID is a hash of its
# contents, the same for the same bytes.
if(MINGW)
  add_link_options(-Wl,--no-insert-timestamp)
endif()
