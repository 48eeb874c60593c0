# build/ovra, the plug-in itself.
add_executable(ovra ${OVRA_ROOT}/src/main.cpp)
# The SDK is named too, so that it comes before the archives below on the link line: its HTTP
# transport is what needs OpenSSL.
target_link_libraries(ovra PRIVATE ovra_core ovra_sdk)
if(WIN32)
  ovra_windows_program(ovra)
elseif(NOT OVRA_SANITIZE)
  # The host starts the plug-in for every command, so start-up stays close to an empty program's:
  # the C++ runtime and zlib linked in (only libc and libm are found and mapped at start), unused
  # sections dropped, and the relative relocations packed so fewer are applied.
  include(CheckLinkerFlag)
  target_link_options(ovra PRIVATE -Wl,--gc-sections -Wl,--as-needed)
  if(NOT OVRA_STATIC)
    # (Not with -static-pie: g++ would follow its -Bstatic -lstdc++ with -Bdynamic, and the C
    # library would come in shared.)
    target_link_options(ovra PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  # Linkers that do not pack for the target processor (binutils 2.40 for arm64) only warn and
  # ignore the flag: the check fails on that warning, so the link stays without one.
  check_linker_flag(CXX "-Wl,--fatal-warnings,-z,pack-relative-relocs" OVRA_LINKER_PACKS_RELOCS)
  if(OVRA_LINKER_PACKS_RELOCS)
    target_link_options(ovra PRIVATE -Wl,-z,pack-relative-relocs)
  endif()
  # zlib and OpenSSL as archives, listed before the core library's shared ones, so the archives
  # resolve the symbols and --as-needed leaves the shared objects out: the program maps no
  # network stack at start, and a static link finds no shared object on its line.
  find_library(OVRA_ZLIB_ARCHIVE NAMES libz.a)
  find_library(OVRA_SSL_ARCHIVE NAMES libssl.a REQUIRED)
  find_library(OVRA_CRYPTO_ARCHIVE NAMES libcrypto.a REQUIRED)
  if(OVRA_ZLIB_ARCHIVE)
    target_link_libraries(ovra PRIVATE ${OVRA_ZLIB_ARCHIVE})
  endif()
  target_link_libraries(ovra PRIVATE ${OVRA_SSL_ARCHIVE} ${OVRA_CRYPTO_ARCHIVE})
  if(OVRA_STATIC)
    # No program interpreter and no NEEDED entry; position-independent still, so the kernel
    # places it at a random address.
    if(NOT OVRA_ZLIB_ARCHIVE)
      message(FATAL_ERROR "OVRA_STATIC needs libz.a (zlib1g-dev)")
    endif()
    target_link_options(ovra PRIVATE -static-pie)
  endif()
endif()
# The linker's map of the program: which archive and which member of it went in. scripts/sbom
# reads the archives from it, so a release's SBOM names what was linked, not what was meant to be.
if(NOT OVRA_SANITIZE)
  target_link_options(ovra PRIVATE -Wl,-Map=${CMAKE_BINARY_DIR}/ovra.map)
endif()
set_target_properties(ovra PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
