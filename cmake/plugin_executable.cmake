# build/ovra, the plug-in itself.
add_executable(ovra ${OVRA_ROOT}/src/main.cpp)
target_link_libraries(ovra PRIVATE ovra_core)
if(WIN32)
  ovra_windows_program(ovra)
elseif(NOT OVRA_SANITIZE)
  # The host starts the plug-in for every command, so start-up stays close to an empty program's:
  # the C++ runtime and zlib linked in (only libc and libm are found and mapped at start), unused
  # sections dropped, and the relative relocations packed so fewer are applied.
  include(CheckLinkerFlag)
  target_link_options(ovra PRIVATE -static-libstdc++ -static-libgcc -Wl,--gc-sections -Wl,--as-needed)
  check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" OVRA_LINKER_PACKS_RELOCS)
  if(OVRA_LINKER_PACKS_RELOCS)
    target_link_options(ovra PRIVATE -Wl,-z,pack-relative-relocs)
  endif()
  find_library(OVRA_ZLIB_ARCHIVE NAMES libz.a)
  if(OVRA_ZLIB_ARCHIVE)
    # Listed before the core library's shared one, so the archive resolves the symbols and
    # --as-needed leaves the shared object out.
    target_link_libraries(ovra PRIVATE ${OVRA_ZLIB_ARCHIVE})
  endif()
endif()
set_target_properties(ovra PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
