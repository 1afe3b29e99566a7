# Cross build for 64-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-x86-64).
#   cmake -S . -B build-windows -G Ninja --toolchain cmake/mingw-w64-x86_64.cmake
# The programs are linked statically: vesko.exe, vesko-list.exe,
# vesko-oasm.exe and vesko-diff.exe need no DLL beyond the system's own. The tests run under
# Wine (see wine-run.in), found by the top-level CMakeLists.txt.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VESKO_MINGW_PREFIX x86_64-w64-mingw32)
# The POSIX thread model, for the C++ library's threads that the test
# harness uses; static linking keeps its runtime inside each program.
set(CMAKE_C_COMPILER ${VESKO_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VESKO_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VESKO_MINGW_PREFIX}-windres)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

set(CMAKE_FIND_ROOT_PATH /usr/${VESKO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
