# The Windows unit-test program, build-windows/tests/ovra_unit_tests.exe, run under wine by
# `make test-windows` (scripts/test-windows). It holds every unit test that can run on Windows;
# the files left out are listed with the reason. The transport's contract tests (base/http/client_test.cpp)
# run here against the WinHTTP client, on a test server built for both platforms. End-to-end tests stay Linux programs: they run
# ovra.exe under wine (support::PluginCommand).
set(OVRA_WINDOWS_TESTS ${OVRA_UNIT_TESTS})
set(ovra_not_on_windows
  # Their servers are cpp-httplib, which Debian ships as a Linux library only (its header holds
  # declarations, the code is in libcpp-httplib.so), or they start Linux programs (the stand-in,
  # coreutils, xmllint) through posix_spawn.
  base/base64_test.cpp
  base/xml_check_test.cpp
  plugin/commands/publish_results_test.cpp
  plugin/ovra/discovery_test.cpp
  plugin/ovra/http_request_test.cpp
  plugin/ovra/sonarqube_test.cpp
  # POSIX file-system cases: symbolic links, named pipes, permission bits, resource limits that
  # make writes fail, time zones through TZ, the environment through setenv. Their Windows
  # counterparts are file_windows_test.cpp and glob_windows_test.cpp.
  base/platform/env_test.cpp
  base/glob_test.cpp
  sdk/configuration/disk_persistor_test.cpp
  sdk/configuration/core_config/zp_config_test.cpp
  sdk/trace/logger_test.cpp
  sdk/terminal/ui_test.cpp
  # Symbolic and hard links to the host's files made with symlink() and link().
  plugin/commands/host_files_test.cpp
  # The configuration tests' environment helper (support/config_test_env: ScopedEnv, TempDir) is
  # built on setenv and mkdtemp.
  sdk/configuration/host_paths_test.cpp
  sdk/configuration/core_config/read_writer_test.cpp
  sdk/plugin/plugin_config_test.cpp
  # Pseudo-terminals (echo off, interrupts) are POSIX; the Windows console is tested under wine
  # by the end-to-end runs.
  sdk/terminal/console_test.cpp
  sdk/terminal/prompt_test.cpp
)
foreach(file IN LISTS ovra_not_on_windows)
  list(REMOVE_ITEM OVRA_WINDOWS_TESTS ${CMAKE_SOURCE_DIR}/src/${file})
endforeach()

set(OVRA_WINDOWS_TEST_SUPPORT ${OVRA_ROOT}/tests/support/cli_io.cpp ${OVRA_ROOT}/tests/support/http_test_server.cpp
    ${OVRA_TEST_SUPPORT_WINDOWS_SOURCES})
add_executable(ovra_unit_tests ${OVRA_WINDOWS_TESTS} ${OVRA_WINDOWS_TEST_SUPPORT})
target_include_directories(ovra_unit_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(ovra_unit_tests PRIVATE $<IF:$<BOOL:${OVRA_PLUGIN}>,ovra_core,ovra_sdk> GTest::gtest GTest::gmock GTest::gtest_main)
target_compile_definitions(ovra_unit_tests PRIVATE OVRA_BUILD_DIR="${CMAKE_BINARY_DIR}"
                           OVRA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
ovra_windows_program(ovra_unit_tests)
# Compiled as the Linux test programs are (cmake/tests.cmake): in unity batches, with -O1 -g1.
set_target_properties(ovra_unit_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
                      UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
target_compile_options(ovra_unit_tests PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1$<SEMICOLON>-g1>)
