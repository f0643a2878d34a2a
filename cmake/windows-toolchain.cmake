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

# Headers and libraries come from the MinGW tree (and the prefixes given on the command line);
# programs run during the build are the build machine's own.
set(CMAKE_FIND_ROOT_PATH /usr/${quillet_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
