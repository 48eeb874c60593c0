# The two stand-ins: build/nimbra (the host tool) and build/ovralyn-standin (the remote services
# on loopback). Their tests are end-to-end tests (cmake/tests.cmake).

# The loopback HTTP server (tools/loopback): the stand-in's, and the test support library's
# TestHttpServer, serving HTTP or HTTPS (tools/loopback/tls.cpp, over OpenSSL).
add_library(ovra_loopback STATIC ${OVRA_LOOPBACK_SOURCES})
target_include_directories(ovra_loopback PUBLIC ${OVRA_ROOT}/tools)
target_link_libraries(ovra_loopback PUBLIC ovra_sdk OpenSSL::SSL OpenSSL::Crypto)

# Starting a program with posix_spawn (tools/spawn): the host stand-in's, and the test support
# library's.
add_library(ovra_spawn STATIC ${OVRA_SPAWN_SOURCES})
target_include_directories(ovra_spawn PUBLIC ${OVRA_ROOT}/tools)
target_link_libraries(ovra_spawn PUBLIC ovra_sdk)

function(ovra_tool target)
  add_executable(${target} ${ARGN})
  target_link_libraries(${target} PRIVATE ovra_sdk)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()

ovra_tool(nimbra ${OVRA_TOOL_NIMBRA_SOURCES})
target_link_libraries(nimbra PRIVATE ovra_spawn)
ovra_tool(ovralyn-standin ${OVRA_TOOL_STANDIN_SOURCES})
# The stand-in serves HTTPS (tools/loopback/tls.h) for the transport's certificate tests.
target_link_libraries(ovralyn-standin PRIVATE ovra_loopback)
set(OVRA_TOOL_TARGETS nimbra ovralyn-standin)
