# The programs the tests run. Natively they are this build's own. A build
# configured with -DVESKO_WEB_PROGRAMS=<a web build's folder> (build-web)
# builds everything as usual, but its tests run that web build's programs
# under node: <folder>/vesko.js, vesko-list.js, ... in place of the
# programs here, so that the suites hold the web programs to the native
# output byte for byte. tests/support starts a program named *.js as
# `node NAME.js WORDS...`.
set(VESKO_WEB_PROGRAMS "" CACHE PATH
    "A web build's folder, whose node programs the tests run in place of this build's")
if(VESKO_WEB_PROGRAMS)
  get_filename_component(VESKO_WEB_PROGRAMS ${VESKO_WEB_PROGRAMS} ABSOLUTE)
  find_program(VESKO_NODE node)
  if(NOT VESKO_NODE)
    message(FATAL_ERROR "The tests of the web programs run them under node, and no node is on PATH")
  endif()
  foreach(program IN LISTS VESKO_PROGRAMS)
    if(NOT EXISTS ${VESKO_WEB_PROGRAMS}/${program}.js)
      message(WARNING "${VESKO_WEB_PROGRAMS} holds no ${program}.js (yet): build the web programs first")
    endif()
    # A command of its own for what starts a program by its file (scripts,
    # asm-differ): the program under node.
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/web-programs/${program}
      CONTENT "#!/bin/sh\n# ${program} of ${VESKO_WEB_PROGRAMS} under node\nexec \"${VESKO_NODE}\" \"${VESKO_WEB_PROGRAMS}/${program}.js\" \"$@\"\n")
    file(CHMOD ${CMAKE_BINARY_DIR}/web-programs/${program}
      PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endforeach()
endif()

# vesko_test_program(VARIABLE PROGRAM): the file that a test program starts
# as PROGRAM (vesko, vesko-list, ...).
function(vesko_test_program variable program)
  if(VESKO_WEB_PROGRAMS)
    set(${variable} ${VESKO_WEB_PROGRAMS}/${program}.js PARENT_SCOPE)
  else()
    set(${variable} $<TARGET_FILE:${program}> PARENT_SCOPE)
  endif()
endfunction()

# vesko_test_command(VARIABLE PROGRAM): the executable that a script or
# another tool runs as PROGRAM: the program, or for the web programs the
# command of that name that starts it under node. VESKO_TEST_COMMANDS is
# the folder that holds them all by their names.
if(VESKO_WEB_PROGRAMS)
  set(VESKO_TEST_COMMANDS ${CMAKE_BINARY_DIR}/web-programs)
else()
  set(VESKO_TEST_COMMANDS ${CMAKE_BINARY_DIR})
endif()
function(vesko_test_command variable program)
  if(VESKO_WEB_PROGRAMS)
    set(${variable} ${VESKO_TEST_COMMANDS}/${program} PARENT_SCOPE)
  else()
    set(${variable} $<TARGET_FILE:${program}> PARENT_SCOPE)
  endif()
endfunction()

# vesko_test_programs(TARGET): the test program TARGET is given every
# program's file as a macro: VESKO_BIN, VESKO_LIST_BIN, VESKO_OASM_BIN,
# VESKO_DIFF_BIN, VESKO_LIB_BIN, VESKO_DUMP_BIN and VESKO_NM_BIN.
function(vesko_test_programs target)
  set(macros vesko VESKO_BIN vesko-list VESKO_LIST_BIN vesko-oasm VESKO_OASM_BIN vesko-diff VESKO_DIFF_BIN
             vesko-lib VESKO_LIB_BIN vesko-objdump VESKO_DUMP_BIN vesko-nm VESKO_NM_BIN)
  while(macros)
    list(POP_FRONT macros program macro)
    vesko_test_program(file ${program})
    target_compile_definitions(${target} PRIVATE ${macro}="${file}")
  endwhile()
endfunction()
