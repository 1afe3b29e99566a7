# Run by CPack once a package's files are staged (CPACK_PRE_BUILD_SCRIPTS).
# The .deb is given what Debian's policy asks of a package beyond the
# installation: the manual pages compressed with gzip -9n, the licence under
# the name copyright, and a changelog.gz. The other packages stay as the
# installation is.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${root}/share/doc/${CPACK_PACKAGE_NAME})

file(GLOB pages ${root}/share/man/man1/*.1)
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9nf ${page} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip -9n ${page} failed")
  endif()
endforeach()

file(RENAME ${doc}/LICENSE ${doc}/copyright)

# A native package's changelog, in Debian's format; its date is the build's,
# or SOURCE_DATE_EPOCH's for a reproducible package.
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${doc}/changelog
  "${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium\n\n"
  "  * Release ${CPACK_PACKAGE_VERSION}.\n\n"
  " -- ${CPACK_PACKAGE_CONTACT}  ${date}\n")
execute_process(COMMAND gzip -9nf ${doc}/changelog RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip -9n ${doc}/changelog failed")
endif()
