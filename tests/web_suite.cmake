# The web build's tests. No test program is built for WebAssembly: the
# suites are this tree's native test build, configured with
# VESKO_WEB_PROGRAMS naming this build (tests/test_programs.cmake), so that
# they run the node programs here (vesko.js, vesko-list.js, ...) where they
# would run the native ones. It is built with the host's compiler in
# native-tests/, after the node programs, from an environment of its own
# that carries nothing of emscripten's; `ctest` here runs its suites, one
# test a suite.
include(ExternalProject)
set(VESKO_NATIVE_TESTS ${CMAKE_BINARY_DIR}/native-tests)
set(VESKO_NATIVE_CXX c++ CACHE STRING "The host's C++ compiler, for the test build of the web programs")
set(clean_environment env -i PATH=$ENV{PATH} HOME=$ENV{HOME})
ExternalProject_Add(native-tests
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${VESKO_NATIVE_TESTS}
  PREFIX ${CMAKE_BINARY_DIR}/native-tests-steps
  CONFIGURE_COMMAND ${clean_environment} ${CMAKE_COMMAND} -S <SOURCE_DIR> -B <BINARY_DIR> -G ${CMAKE_GENERATOR}
                    -DCMAKE_CXX_COMPILER=${VESKO_NATIVE_CXX} -DVESKO_WERROR=${VESKO_WERROR}
                    -DVESKO_WEB_PROGRAMS=${CMAKE_BINARY_DIR}
  BUILD_COMMAND ${clean_environment} ${CMAKE_COMMAND} --build <BINARY_DIR>
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  USES_TERMINAL_CONFIGURE ON
  USES_TERMINAL_BUILD ON
  DEPENDS vesko-node)

# One test a suite of the native build, by its label: web.e2e, web.tools,
# web.lib, web.faults, web.docs under node, web.page the page in Chromium
# (tests/web); web.others runs what has none of those labels (but the
# native benchmarks). Each runs its tests as many at once as
# CTEST_PARALLEL_LEVEL says, else as the machine has cores, so the suites
# themselves run one at a time.
cmake_host_system_information(RESULT VESKO_CORES QUERY NUMBER_OF_LOGICAL_CORES)
function(vesko_web_suite suite)
  add_test(NAME web.${suite}
    COMMAND sh -c "exec \"$@\" -j \"\${CTEST_PARALLEL_LEVEL:-${VESKO_CORES}}\"" ctest
            ${CMAKE_CTEST_COMMAND} --test-dir ${VESKO_NATIVE_TESTS} --output-on-failure ${ARGN})
  set_tests_properties(web.${suite} PROPERTIES RUN_SERIAL ON TIMEOUT 1800)
endfunction()
set(suites e2e e2e tools tools lib lib faults faults docs docs page web)
set(labels)
while(suites)
  list(POP_FRONT suites suite label)
  list(APPEND labels ${label})
  vesko_web_suite(${suite} -L "^${label}$")
endwhile()
list(JOIN labels "|" labels)
vesko_web_suite(others -LE "^(${labels})$" -E "^bench[.]")
