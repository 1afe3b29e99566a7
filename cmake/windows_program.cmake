# vesko_windows_program(TARGET): makes TARGET a Windows program of this
# project: the application manifest of platform/windows/ embedded (the
# process code page UTF-8, long paths), and the start-up that sets console
# text to UTF-8. Nothing on other platforms. Every program calls it, the
# test programs too, since they pass names to the programs under test.
set(VESKO_WINDOWS_DIR ${CMAKE_CURRENT_LIST_DIR}/../platform/windows)
get_filename_component(VESKO_WINDOWS_DIR ${VESKO_WINDOWS_DIR} ABSOLUTE)

function(vesko_windows_program target)
  if(NOT WIN32)
    return()
  endif()
  set(resource ${CMAKE_BINARY_DIR}/windows_program.rc)
  if(NOT EXISTS ${resource})
    set(VESKO_MANIFEST ${VESKO_WINDOWS_DIR}/program.manifest)
    configure_file(${VESKO_WINDOWS_DIR}/program.rc.in ${resource} @ONLY)
  endif()
  set_property(SOURCE ${resource} TARGET_DIRECTORY ${target} APPEND PROPERTY
               OBJECT_DEPENDS ${VESKO_WINDOWS_DIR}/program.manifest)
  target_sources(${target} PRIVATE ${resource} ${VESKO_WINDOWS_DIR}/program_start.cpp)
endfunction()
