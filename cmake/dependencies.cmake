# The libraries the build takes from the system on POSIX hosts, for the main build and the fuzzing
# build alike (a Windows cross-build finds its own, cmake/windows/dependencies.cmake).
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(CLI11 CONFIG REQUIRED)
if(OVRA_STATIC)
  # A static link takes archives only: every program of the build links these as archives then.
  set(ZLIB_USE_STATIC_LIBS ON)
  set(OPENSSL_USE_STATIC_LIBS ON)
endif()
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)
# The POSIX HTTP transport's TLS (src/base/http/connection_posix.cpp).
find_package(OpenSSL 3 REQUIRED)
# Only the build host's table generator (cmake/text_tables.cmake) and the tests that compare the
# generated tables with it use utf8proc; the program does not link it.
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
