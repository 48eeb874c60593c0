# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the posix-threads flavour, whose
# C++ runtime has std::thread and std::mutex). Used by `make windows`:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(OVRA_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${OVRA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OVRA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${OVRA_MINGW_TRIPLE}-windres)

# Libraries and headers come only from the mingw tree (zlib from libz-mingw-w64-dev); programs
# that run during the build (cmake, the host's tools) come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${OVRA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
