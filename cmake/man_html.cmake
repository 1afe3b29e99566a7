# cmake -DGROFF=groff -DPAGE=man/NAME.1 -DHTML=NAME.html -P man_html.cmake
# Renders one manual page as HTML; any warning of groff fails the build.
get_filename_component(dir ${HTML} DIRECTORY)
file(MAKE_DIRECTORY ${dir})
execute_process(COMMAND ${GROFF} -man -Thtml -ww ${PAGE}
  OUTPUT_FILE ${HTML}.new ERROR_VARIABLE warnings RESULT_VARIABLE status
  WORKING_DIRECTORY ${dir})
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  file(REMOVE ${HTML}.new)
  message(FATAL_ERROR "groff cannot render ${PAGE} as HTML (status ${status}):\n${warnings}")
endif()
file(RENAME ${HTML}.new ${HTML})
