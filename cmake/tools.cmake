# The two stand-ins: build/nimbra (the host tool) and build/ovralyn-standin (the remote services
# on loopback). Their tests are end-to-end tests (cmake/tests.cmake).

# cpp-httplib serves the loopback stand-in and the tiny servers of the tests. Debian ships it as a
# compiled library whose class layouts depend on the feature macros in its pkg-config Cflags, so
# the imported target (which carries them) is linked rather than the bare header used. Its Cflags
# switch on OpenSSL support, whose inline parts call libssl directly: the stand-in can serve HTTPS
# for the transport's certificate tests.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(OpenSSL REQUIRED)

function(ovra_tool target)
  add_executable(${target} ${ARGN})
  target_link_libraries(${target} PRIVATE ovra_sdk)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()

ovra_tool(nimbra ${OVRA_TOOL_NIMBRA_SOURCES})
ovra_tool(ovralyn-standin ${OVRA_TOOL_STANDIN_SOURCES})
target_link_libraries(ovralyn-standin PRIVATE PkgConfig::HTTPLIB OpenSSL::SSL OpenSSL::Crypto)
set(OVRA_TOOL_TARGETS nimbra ovralyn-standin)
