# Cross-compiling for Linux on 64-bit Arm with Debian's g++-aarch64-linux-gnu, against the arm64
# packages installed beside the host's (multiarch: dpkg --add-architecture arm64; libssl-dev:arm64,
# zlib1g-dev:arm64, ...). Used by `make release` and `make test-static-arm64`:
#   cmake -S . -B build-release-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(OVRA_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_LIBRARY_ARCHITECTURE ${OVRA_CROSS_TRIPLE})

set(CMAKE_C_COMPILER ${OVRA_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${OVRA_CROSS_TRIPLE}-g++)

# The C library's archives and start files come from libc6-dev:arm64, the package that carries
# Debian's security updates, rather than from the cross compiler's own older copy
# (libc6-dev-arm64-cross): its folder is searched first, for -lc as for rcrt1.o.
set(OVRA_MULTIARCH_LIBDIR /usr/lib/${OVRA_CROSS_TRIPLE})
set(CMAKE_EXE_LINKER_FLAGS_INIT "-B${OVRA_MULTIARCH_LIBDIR}/ -L${OVRA_MULTIARCH_LIBDIR}")

# Libraries, headers and CMake packages of the target come from the multiarch folders only (the
# root "/" with CMAKE_LIBRARY_ARCHITECTURE: /usr/lib/aarch64-linux-gnu, never the host's
# /usr/lib/x86_64-linux-gnu); the architecture-independent headers in /usr/include are shared.
# pkg-config reads the arm64 .pc files. Programs that run during the build come from the host.
set(CMAKE_FIND_ROOT_PATH /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ENV{PKG_CONFIG_LIBDIR} ${OVRA_MULTIARCH_LIBDIR}/pkgconfig:/usr/share/pkgconfig)
