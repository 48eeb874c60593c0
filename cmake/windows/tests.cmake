# The Windows unit-test program, build-windows/tests/ovra_unit_tests.exe, run under wine by
# `make test-windows` (scripts/test-windows). The transport's contract tests
# (base/http/client_test.cpp) run here against the WinHTTP client, on the test server built for
# both platforms. End-to-end tests stay Linux programs: they run ovra.exe under wine
# (support::PluginCommand).
#
# Every unit test of OVRA_UNIT_TESTS builds and runs here. The test support they use (the test
# server, support/files.h, support/fake_env.h, support/file_size_limit.h) is built for both
# platforms. Where a result is the platform's own (a path joined with its separator, the width of
# long, what a file name may hold), the case states the platform's rule. What cannot run on
# Windows is kept apart instead: the POSIX_TESTS of cmake/sources.cmake (pseudo-terminals through
# support/pty_child, POSIX TZ rules, pipes and permission bits of the file layer, wildcard
# expansion over symbolic links, comparisons with coreutils), each beside its Windows counterpart
# where one exists; and inside portable files the few cases that need a POSIX facility skip with
# the reason (support::kSymbolicLinks, support::kPermissionBits, support::FileSizeLimit, the C
# library's LOCPATH).
set(OVRA_WINDOWS_TESTS ${OVRA_UNIT_TESTS})
set(OVRA_WINDOWS_TEST_SUPPORT ${OVRA_ROOT}/tests/support/cli_io.cpp ${OVRA_ROOT}/tests/support/http_test_server.cpp
    ${OVRA_TEST_SUPPORT_WINDOWS_SOURCES} ${OVRA_LOOPBACK_SOURCES})
add_executable(ovra_unit_tests ${OVRA_WINDOWS_TESTS} ${OVRA_WINDOWS_TEST_SUPPORT})
target_include_directories(ovra_unit_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(ovra_unit_tests PRIVATE $<IF:$<BOOL:${OVRA_PLUGIN}>,ovra_core,ovra_sdk> GTest::gtest GTest::gmock GTest::gtest_main)
target_compile_definitions(ovra_unit_tests PRIVATE OVRA_BUILD_DIR="${CMAKE_BINARY_DIR}"
                           OVRA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
ovra_windows_program(ovra_unit_tests)
# Compiled as the Linux test programs are (cmake/tests.cmake): in unity batches, with -O1 -g1.
set_target_properties(ovra_unit_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
                      UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
target_compile_options(ovra_unit_tests PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1$<SEMICOLON>-g1>)
