# What an installation holds, and the release packages CPack makes of it.
#
#   Linux     the programs in bin/, their manual pages in share/man/man1/,
#             README.md, LICENSE, the guides (docs/, with their images)
#             and the examples (examples/) in share/doc/vesko/. `cpack` in
#             the build folder makes vesko-VERSION-linux-x86_64.tar.gz and
#             vesko_VERSION_amd64.deb; the .deb holds the pages gzipped, the
#             licence as copyright and a changelog.gz, as Debian's policy
#             asks (cmake/deb_staging.cmake).
#   Windows   the programs, their manual pages as HTML (man/CMakeLists.txt),
#             a README.txt for users of the zip (packaging/windows/README.txt)
#             and LICENSE side by side in one folder, with docs/ and
#             examples/ in it. `cpack -G ZIP` makes vesko-VERSION-win64.zip.
#
# Only the programs of VESKO_PROGRAMS are installed, never a test program;
# the packages hold them stripped.
if(WIN32)
  set(VESKO_PROGRAM_DIR .)
  set(VESKO_DOC_DIR .)
else()
  set(VESKO_PROGRAM_DIR ${CMAKE_INSTALL_BINDIR})
  set(VESKO_DOC_DIR ${CMAKE_INSTALL_DOCDIR})
endif()
install(TARGETS ${VESKO_PROGRAMS} RUNTIME DESTINATION ${VESKO_PROGRAM_DIR})
# The repository's README is for those who build it; the zip has its own.
if(WIN32)
  install(FILES packaging/windows/README.txt LICENSE DESTINATION ${VESKO_DOC_DIR})
else()
  install(FILES README.md LICENSE DESTINATION ${VESKO_DOC_DIR})
endif()
# The guides, and the examples they walk through: listed, so that what a
# run leaves in examples/ (a converted module, a linked program) stays out.
# VESKO_SHIPPED_DOCUMENTS names them all, relative to the source folder.
file(GLOB VESKO_GUIDES CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/docs/*.md)
# The pictures the guides show, beside them as the guides link them.
file(GLOB VESKO_GUIDE_IMAGES CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/docs/images/*.png)
set(VESKO_EXAMPLES hello.O hello.otext hello.asm far.otext small.otext large.otext start.asm
    clib.otext hi.otext clib_start.asm)
list(TRANSFORM VESKO_EXAMPLES PREPEND examples/)
set(VESKO_EXAMPLE_SCRIPTS examples/dosbox-run)
set(VESKO_SHIPPED_DOCUMENTS ${VESKO_GUIDES} ${VESKO_GUIDE_IMAGES} ${VESKO_EXAMPLES} ${VESKO_EXAMPLE_SCRIPTS})
# The installed guides name the installed programs: `./build/vesko-list`
# of the source folder is `vesko-list` there. The copies that are shipped
# are made in shipped/ of the build folder, again whenever a guide changes.
set(VESKO_SHIPPED_GUIDES "")
foreach(guide IN LISTS VESKO_GUIDES)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${guide})
  file(READ ${PROJECT_SOURCE_DIR}/${guide} text)
  string(REGEX REPLACE "\\./build/(vesko[-a-z]*)" "\\1" text "${text}")
  file(WRITE ${CMAKE_BINARY_DIR}/shipped/${guide} "${text}")
  list(APPEND VESKO_SHIPPED_GUIDES ${CMAKE_BINARY_DIR}/shipped/${guide})
endforeach()
install(FILES ${VESKO_SHIPPED_GUIDES} DESTINATION ${VESKO_DOC_DIR}/docs)
install(FILES ${VESKO_GUIDE_IMAGES} DESTINATION ${VESKO_DOC_DIR}/docs/images)
install(FILES ${VESKO_EXAMPLES} DESTINATION ${VESKO_DOC_DIR}/examples)
install(PROGRAMS ${VESKO_EXAMPLE_SCRIPTS} DESTINATION ${VESKO_DOC_DIR}/examples)

set(CPACK_PACKAGE_NAME vesko)
set(CPACK_PACKAGE_VENDOR "the vesko developers")
set(CPACK_PACKAGE_CONTACT "the vesko developers <vesko@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "O file to 16-bit OMF object module converter and tools")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "vesko converts the O files of an old C compiler and assembler into\n"
    "relocatable 16-bit OMF object modules for a standard OMF linker.\n"
    "vesko-list lists O files, OMF modules and libraries, vesko-oasm\n"
    "assembles the O text form, vesko-diff compares modules as a linker\n"
    "sees them, vesko-lib makes OMF libraries that linkers search,\n"
    "vesko-objdump and vesko-nm show OMF modules as GNU objdump and nm do.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME vesko-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_PACKAGE_FILE_NAME vesko-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/deb_staging.cmake)
endif()
include(CPack)
