# Cross build of the tool and its tests for 64-bit Windows with MinGW-w64
# (Debian's g++-mingw-w64-x86-64-posix). The executables are linked
# statically, so the single .exe runs on a Windows machine with nothing else
# installed; the tests run under Wine through the emulator below.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PELLOR_MINGW_PREFIX x86_64-w64-mingw32)
# The posix-threads variant: GoogleTest needs std::thread and std::mutex.
set(CMAKE_C_COMPILER ${PELLOR_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PELLOR_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${PELLOR_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PELLOR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No runtime DLLs to ship: libgcc, libstdc++ and winpthreads go into the .exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs run under Wine, through a wrapper that gives Wine a writable
# prefix and keeps it quiet and headless.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
# Wine shows the host's file system as drive Z:. Absolute paths that the build
# hands to the tests get this prefix, so they stay valid when a test changes
# to a folder on another drive (the temporary folder is on C:).
set(PELLOR_HOST_PATH_PREFIX "Z:" CACHE STRING "Prefix that turns a host path into a path of the test machine")

# Optimised with -O2 rather than CMake's -O3: at -O3, GCC 12 reports false
# -Wrestrict warnings inside std::string concatenation (GCC bug 105329),
# which warnings-as-errors turns into a failed build.
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags for optimised builds")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags for optimised builds")
