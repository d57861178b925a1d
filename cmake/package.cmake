# Packages of what cmake --install puts in place, made by CPack in a build
# tree: a .tar.gz and a .deb in the linux tree (the static program, which
# depends on nothing), a .zip in the windows tree. scripts/package makes
# all three. Name, version and summary come from project().
# The .deb's maintainer.
set(CPACK_PACKAGE_CONTACT "The subseqgen developers")
set(CPACK_PACKAGE_DESCRIPTION
  "Writes one random test case for a task about a sequence of integers and a subsequence of it, from an item count and a keep probability. One pair of arguments gives the same bytes on every machine, Linux and Windows alike.")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ DEB)
endif()
# subseqgen_1.0.0_amd64.deb, as Debian names its packages.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
include(CPack)

if(SUBSEQGEN_TESTS)
  add_subdirectory(tests/packaging)
endif()
