# What `cmake --install` puts where: the program, its manual page, and the
# README with the licence and the documents it links beside it. Only the
# program is installed, never a test program. The manual page must name
# the project's one version, which also goes, on Windows, into the
# program's version resource.
include(GNUInstallDirs)
# The folders made on the way get the usual modes, whatever the mask of
# whoever installs or packs: the packages stay the same bytes.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

file(STRINGS doc/subseqgen.1.in title REGEX "^\\.TH ")
if(NOT title MATCHES " \"subseqgen ${PROJECT_VERSION}\" ")
  message(FATAL_ERROR "The title line of doc/subseqgen.1.in does not name version ${PROJECT_VERSION}, "
    "the version project() gives: set it there.")
endif()
configure_file(doc/subseqgen.1.in subseqgen.1 COPYONLY)

if(WIN32)
  # The file's properties on Windows: name, version and description. A
  # resource is data in the image; it brings no DLL.
  enable_language(RC)
  configure_file(cmake/version.rc.in version.rc @ONLY)
  target_sources(subseqgen PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/version.rc)
endif()

install(TARGETS subseqgen RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The README and every document it links, each in the folder it has beside
# the README in the sources, so that every link holds where they are
# installed.
set(SUBSEQGEN_DOCUMENTS LICENSE doc/design.md doc/testing.md bench/README.md bench/figures.png
  examples/pairs.txt examples/make_set.sh examples/make_set.py examples/Makefile examples/verify_set.sh
  examples/make_set.cmd examples/verify_set.cmd examples/contest/generators/generators.yaml
  examples/contest/generators/subseqgen/run examples/contest/input_validators/validate.py)
if(WIN32)
  # At the top of the unpacked folder, in forms Windows opens: the README as
  # text with CR LF lines, the manual page as HTML made from the page itself.
  set(docdir .)
  # The user's part of the README: without the parts for building from the
  # sources (each up to the next part) and without the list of parts, which
  # links them.
  file(READ README.md readme)
  foreach(part "Contents: " "## First test set\n" "## Start\n" "## Install\n")
    string(FIND "${readme}" "\n${part}" start)
    if(start EQUAL -1)
      message(FATAL_ERROR "README.md has no \"${part}\" to leave out of README.txt: name its part here")
    endif()
    math(EXPR start "${start} + 1")
    string(SUBSTRING "${readme}" 0 ${start} before)
    string(SUBSTRING "${readme}" ${start} -1 after)
    # The list of parts ends at an empty line, whose line ends go with it; a
    # part where the next one begins, the last one at the end.
    if(part MATCHES "^##")
      set(ending "\n## ")
      set(skip 1)
    else()
      set(ending "\n\n")
      set(skip 2)
    endif()
    string(FIND "${after}" "${ending}" end)
    if(end EQUAL -1)
      set(after "")
    else()
      math(EXPR end "${end} + ${skip}")
      string(SUBSTRING "${after}" ${end} -1 after)
    endif()
    set(readme "${before}${after}")
  endforeach()
  string(REPLACE "\n" "\r\n" readme "${readme}")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/README.txt "${readme}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS README.md)
  find_program(SUBSEQGEN_MANDOC mandoc REQUIRED)
  add_custom_command(OUTPUT subseqgen.html
    COMMAND sh -c "\"$0\" -T html \"$1\" > \"$2\"" ${SUBSEQGEN_MANDOC} ${CMAKE_CURRENT_BINARY_DIR}/subseqgen.1
      ${CMAKE_CURRENT_BINARY_DIR}/subseqgen.html
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/subseqgen.1 VERBATIM)
  # Built with the program, so that its package is whole whichever target a
  # build asks for.
  add_custom_target(manual_html DEPENDS subseqgen.html)
  add_dependencies(subseqgen manual_html)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${CMAKE_CURRENT_BINARY_DIR}/subseqgen.html DESTINATION .)
else()
  set(docdir ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/subseqgen.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES README.md DESTINATION ${docdir})
endif()
foreach(document ${SUBSEQGEN_DOCUMENTS})
  get_filename_component(folder ${document} DIRECTORY)
  install(FILES ${document} DESTINATION ${docdir}/${folder})
endforeach()
