# Run by CPack for every package it makes, after it has installed the files
# to pack and before it packs them. Gives the .deb what Debian asks of a
# package beside the installed files: the manual page compressed, a
# changelog and a copyright file in its documentation folder, and the
# lintian overrides with their reasons. The other packages keep the files as
# they are installed.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${root}/${CPACK_SUBSEQGEN_DOCDIR}")
set(overrides "${root}/share/lintian/overrides")
set(readable OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# Compressed as Debian's tools compress: gzip -9n keeps no file name and no
# time in the header, so one commit still gives the same package bytes.
function(compress source target)
  execute_process(COMMAND gzip -9n -c "${source}" OUTPUT_FILE "${target}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip -9n ${source}: ${status}")
  endif()
  file(CHMOD "${target}" PERMISSIONS ${readable})
endfunction()

set(page "${root}/${CPACK_SUBSEQGEN_MANDIR}/man1/subseqgen.1")
compress("${page}" "${page}.gz")
file(REMOVE "${page}")
compress("${CPACK_SUBSEQGEN_DEBIAN}/changelog" "${doc}/changelog.gz")

file(MAKE_DIRECTORY "${overrides}")
file(CHMOD "${root}/share/lintian" "${overrides}" PERMISSIONS ${readable} OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
file(COPY_FILE "${CPACK_SUBSEQGEN_COPYRIGHT}" "${doc}/copyright")
file(COPY_FILE "${CPACK_SUBSEQGEN_DEBIAN}/lintian-overrides" "${overrides}/subseqgen")
file(CHMOD "${doc}/copyright" "${overrides}/subseqgen" PERMISSIONS ${readable})
