# Cross-compiling Velkor for 64-bit Windows with Debian's MinGW-w64 (the
# posix threading flavour of g++-mingw-w64-x86-64):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# scripts/windows does this, and builds Allegro for Windows first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VELKOR_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELKOR_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELKOR_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${VELKOR_MINGW}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${VELKOR_MINGW})
# Programs are the build machine's; libraries and headers only Windows ones.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
