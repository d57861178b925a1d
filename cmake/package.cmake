# Packages of what cmake --install puts in place, made by CPack in a build
# tree: a .tar.gz and a .deb in a Linux tree (the static program, which
# depends on nothing), a .zip in the windows tree. scripts/package makes
# them. Name, version and summary come from project().

# The .deb's maintainer, and the contact in its copyright file. The project
# has no domain of its own yet: .example is reserved for that (RFC 2606),
# so the address can never reach anyone else.
set(SUBSEQGEN_MAINTAINER "The subseqgen developers <developers@subseqgen.example>")
set(CPACK_PACKAGE_CONTACT "${SUBSEQGEN_MAINTAINER}")
# Lines of at most 80 characters, as Debian's tools show them.
set(CPACK_PACKAGE_DESCRIPTION [[Writes one random test case for a task about a sequence of integers and a
subsequence of it, from an item count and a keep probability. One pair of
arguments gives the same bytes on every machine, Linux and Windows alike.]])

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ DEB)
  # One folder can hold the packages of every processor:
  # subseqgen-1.0.0-Linux-aarch64.tar.gz, subseqgen_1.0.0_arm64.deb.
  set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${SUBSEQGEN_PROCESSOR})
  # Debian's names of the processors; CPack would ask dpkg, which names the
  # machine that builds, not the one the program is for.
  if(SUBSEQGEN_PROCESSOR STREQUAL "x86_64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
  elseif(SUBSEQGEN_PROCESSOR STREQUAL "aarch64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  elseif(SUBSEQGEN_PROCESSOR STREQUAL "riscv64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE riscv64)
  else()
    message(FATAL_ERROR "No Debian architecture for the processor ${SUBSEQGEN_PROCESSOR}")
  endif()
endif()
# subseqgen_1.0.0_amd64.deb, as Debian names its packages.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# The packaged programs carry no symbol table: nothing the program does
# needs one, and the build tree's program keeps its own.
set(CPACK_STRIP_FILES TRUE)

# What the .deb holds beyond the installed files (cmake/debian/finish.cmake
# puts them in): the changelog, whose newest entry must be this version's,
# and a copyright file in Debian's format, made from LICENSE.
set(debian ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian)
file(STRINGS ${debian}/changelog newest LIMIT_COUNT 1)
if(NOT newest MATCHES "^subseqgen \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "The newest entry of cmake/debian/changelog is not version ${PROJECT_VERSION}, "
    "the version project() gives: add an entry for it.")
endif()
file(READ LICENSE licence)
if(NOT licence MATCHES "^MIT License\n\nCopyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE is no longer the MIT licence that cmake/debian/copyright.in names (Expat)")
endif()
set(SUBSEQGEN_COPYRIGHT "${CMAKE_MATCH_1}")
# In a field, every line starts with a space and an empty line is " .".
string(REGEX REPLACE "\n\n" "\n.\n" SUBSEQGEN_LICENCE_TEXT "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " SUBSEQGEN_LICENCE_TEXT " ${SUBSEQGEN_LICENCE_TEXT}")
configure_file(${debian}/copyright.in copyright @ONLY)
set(CPACK_SUBSEQGEN_DEBIAN ${debian})
set(CPACK_SUBSEQGEN_COPYRIGHT ${CMAKE_CURRENT_BINARY_DIR}/copyright)
set(CPACK_SUBSEQGEN_DOCDIR ${CMAKE_INSTALL_DOCDIR})
set(CPACK_SUBSEQGEN_MANDIR ${CMAKE_INSTALL_MANDIR})
set(CPACK_PRE_BUILD_SCRIPTS ${debian}/finish.cmake)
include(CPack)

if(SUBSEQGEN_TESTS)
  add_subdirectory(tests/packaging)
endif()
