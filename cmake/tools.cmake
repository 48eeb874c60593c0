# The two stand-ins: build/nimbra (the host tool) and build/ovralyn-standin (the remote services
# on loopback). Their tests are end-to-end tests (cmake/tests.cmake).

# cpp-httplib is a client and a TLS server in a few tests (cmake/tests.cmake). Debian ships it as a
# compiled library whose class layouts depend on the feature macros in its pkg-config Cflags, so
# the imported target (which carries them) is linked rather than the bare header used.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(OpenSSL REQUIRED)

# The loopback HTTP server (tools/loopback): the stand-in's, and the test support library's
# TestHttpServer.
add_library(ovra_loopback STATIC ${OVRA_LOOPBACK_SOURCES})
target_include_directories(ovra_loopback PUBLIC ${OVRA_ROOT}/tools)
target_link_libraries(ovra_loopback PUBLIC ovra_sdk)

function(ovra_tool target)
  add_executable(${target} ${ARGN})
  target_link_libraries(${target} PRIVATE ovra_sdk)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()

ovra_tool(nimbra ${OVRA_TOOL_NIMBRA_SOURCES})
ovra_tool(ovralyn-standin ${OVRA_TOOL_STANDIN_SOURCES})
# The stand-in serves HTTPS (tools/standin/tls.cpp) for the transport's certificate tests.
target_link_libraries(ovralyn-standin PRIVATE ovra_loopback OpenSSL::SSL OpenSSL::Crypto)
set(OVRA_TOOL_TARGETS nimbra ovralyn-standin)
