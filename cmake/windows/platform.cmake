# Windows specifics of the SDK library and of the programs linked from it.
target_compile_definitions(ovra_sdk PUBLIC _WIN32_WINNT=0x0A00 WINVER=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX
                           UNICODE _UNICODE)
# System libraries only: each names a DLL that every Windows has.
target_link_libraries(ovra_sdk PUBLIC winhttp crypt32 shell32 advapi32 ws2_32)

# A Windows program of ours: the C and C++ runtimes and the threads library linked in, so the
# executable needs nothing beyond the system's DLLs; a console program. No link time in its PE
# header: the same sources link to the same bytes (a release's strip then writes SOURCE_DATE_EPOCH).
function(ovra_windows_program target)
  target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--gc-sections
                      -Wl,--no-insert-timestamp)
  set_target_properties(${target} PROPERTIES SUFFIX ".exe")
endfunction()
