# cpp-httplib serves the loopback stand-in and the tiny servers of the tests. Debian ships it as a
# compiled library whose class layouts depend on the feature macros in its pkg-config Cflags, so
# the imported target (which carries them) is linked rather than the bare header used.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
# Its Cflags switch on OpenSSL support, whose inline parts call libssl directly: the stand-in can
# serve HTTPS for the transport's certificate tests.
find_package(OpenSSL REQUIRED)

# The stand-in and the test support library are defined after this file is included.
function(ovra_link_httplib)
  if(TARGET ovralyn-standin)
    target_link_libraries(ovralyn-standin PRIVATE PkgConfig::HTTPLIB OpenSSL::SSL OpenSSL::Crypto)
  endif()
  if(TARGET ovra_test_support)
    # The support glob also catches the support library's own tests; they are test programs.
    get_target_property(support_sources ovra_test_support SOURCES)
    list(FILTER support_sources EXCLUDE REGEX "_test\\.cpp$")
    set_target_properties(ovra_test_support PROPERTIES SOURCES "${support_sources}")
    target_link_libraries(ovra_test_support PUBLIC PkgConfig::HTTPLIB)
    target_compile_definitions(ovra_test_support PRIVATE OVRA_BUILD_DIR="${CMAKE_BINARY_DIR}"
                               OVRA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    # Tests start the stand-in: build it whenever the support library is built.
    if(TARGET ovralyn-standin)
      add_dependencies(ovra_test_support ovralyn-standin)
    endif()
  endif()
endfunction()
cmake_language(DEFER CALL ovra_link_httplib)
