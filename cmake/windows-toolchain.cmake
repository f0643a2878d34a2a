# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (the POSIX thread model, which Qt
# needs for std::thread). Used to build Qt for Windows and Quillet against it (scripts/windows).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(quillet_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${quillet_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${quillet_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${quillet_mingw}-windres)
set(CMAKE_AR ${quillet_mingw}-ar CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${quillet_mingw}-ranlib CACHE FILEPATH "Ranlib")

# Headers, libraries and packages come only from the MinGW tree (and, for Quillet, from Qt for
# Windows, which Qt's own qt.toolchain.cmake adds): a header of the build machine (its Vulkan,
# say) must never be taken for a Windows one. Programs run during the build are the build
# machine's own.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${quillet_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
