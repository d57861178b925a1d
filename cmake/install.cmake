# What `cmake --install` puts where: the program, its manual page, and the
# README and the licence beside them. Only the program is installed, never a
# test program. The project's one version goes into the manual page and,
# on Windows, into the program's version resource.
include(GNUInstallDirs)
# The folders made on the way get the usual modes, whatever the mask of
# whoever installs or packs: the packages stay the same bytes.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

configure_file(doc/subseqgen.1.in subseqgen.1 @ONLY)

if(WIN32)
  # The file's properties on Windows: name, version and description. A
  # resource is data in the image; it brings no DLL.
  enable_language(RC)
  configure_file(cmake/version.rc.in version.rc @ONLY)
  target_sources(subseqgen PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/version.rc)
endif()

install(TARGETS subseqgen RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/subseqgen.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
