# Two test programs, each test case still registered with ctest on its own:
#  - build/tests/ovra_unit_tests: the unit tests beside the code (src/**/*_test.cpp);
#  - build/tests/ovra_e2e_tests: the tests that run the built programs (tests/e2e, the stand-ins'
#    own tests, the support library's tests). Only this program depends on the built tools, so a
#    unit-test edit never waits for them.
# cmake/sources.cmake lists the files of both.
enable_testing()
include(GoogleTest)
find_package(GTest REQUIRED)


# Shared test helpers: temporary directories, child processes, loopback servers, the stand-in.
add_library(ovra_test_support STATIC ${OVRA_TEST_SUPPORT_SOURCES})
target_include_directories(ovra_test_support PUBLIC ${OVRA_ROOT}/tests)
target_link_libraries(ovra_test_support PUBLIC ovra_sdk ovra_loopback ovra_spawn GTest::gtest GTest::gmock)
target_compile_definitions(ovra_test_support PUBLIC OVRA_BUILD_DIR="${CMAKE_BINARY_DIR}"
                           OVRA_SOURCE_DIR="${OVRA_ROOT}")

# Test code is compiled for a short build rather than for speed: what the tests time or weigh
# runs in ovra_core and the built programs, which keep the build type's flags. Against -O2 -g,
# -O1 -g1 takes about a third off the compile time of a test file; line tables remain for
# failure backtraces. The same in a Release folder (the arm64 cross-build's unit tests), where
# -O3 would cost more still.
set(OVRA_TEST_COMPILE_OPTIONS $<$<CONFIG:RelWithDebInfo,Release>:-O1$<SEMICOLON>-g1>)
target_compile_options(ovra_test_support PRIVATE ${OVRA_TEST_COMPILE_OPTIONS})

# Test code and the stand-ins are compiled in unity batches of 8 files: most of a test file's
# compile time goes to the headers it shares with its neighbours (GoogleTest, JSON, the HTTP
# server) and the templates they instantiate, which a batch compiles once. A cold `make test`
# spends about a third of the CPU time it did with one unit per file. The price: names in one
# file's anonymous namespace must not collide with another test file's.
set(OVRA_TEST_UNITY_PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
set_target_properties(ovra_test_support ${OVRA_TOOL_TARGETS} PROPERTIES ${OVRA_TEST_UNITY_PROPERTIES})

function(ovra_test_program name)
  add_executable(${name} ${ARGN})
  set_target_properties(${name} PROPERTIES ${OVRA_TEST_UNITY_PROPERTIES})
  target_compile_options(${name} PRIVATE ${OVRA_TEST_COMPILE_OPTIONS})
  target_link_libraries(${name} PRIVATE ovra_test_support GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
                       PROPERTIES TIMEOUT 300)
endfunction()

ovra_test_program(ovra_unit_tests ${OVRA_UNIT_TESTS})
if(OVRA_STATIC)
  target_compile_definitions(ovra_unit_tests PRIVATE OVRA_STATIC_PROGRAM)
endif()
if(OVRA_PLUGIN)
  target_link_libraries(ovra_unit_tests PRIVATE ovra_core)
endif()
if(NOT WIN32)
  # text_tables_posix_test compares the generated character tables with utf8proc itself.
  target_link_libraries(ovra_unit_tests PRIVATE PkgConfig::UTF8PROC)
endif()
if(OVRA_PLUGIN)
  ovra_test_program(ovra_e2e_tests ${OVRA_E2E_TESTS})
  target_link_libraries(ovra_e2e_tests PRIVATE ovra_core)
  add_dependencies(ovra_e2e_tests ovra ${OVRA_TOOL_TARGETS})
else()
  ovra_test_program(ovra_e2e_tests ${OVRA_SDK_E2E_TESTS})
  add_dependencies(ovra_e2e_tests ${OVRA_TOOL_TARGETS})
endif()
# Operating-system headers only in the platform layer and the HTTP transports.
add_test(NAME SourceRules.OsHeadersOnlyInThePlatformLayer COMMAND bash ${OVRA_ROOT}/scripts/check-os-headers ${OVRA_ROOT})
# The process ends only in the places scripts/check-process-exits lists, each with its reason.
add_test(NAME SourceRules.ProcessEndsOnlyInTheListedPlaces COMMAND bash ${OVRA_ROOT}/scripts/check-process-exits ${OVRA_ROOT})

# scripts/install-deps against a stand-in apt: the packages of each purpose, and a conflict that
# would remove a package stops before anything is installed.
add_test(NAME InstallDeps.PurposesAndConflicts COMMAND bash ${OVRA_ROOT}/tests/scripts/install_deps_test.sh)
# scripts/release over small stand-in programs: the files it writes and each check that stops it.
# Skipped where the mingw-w64 cross compiler is missing.
add_test(NAME Release.FilesAndRefusals COMMAND bash ${OVRA_ROOT}/tests/scripts/release_test.sh)
set_tests_properties(Release.FilesAndRefusals PROPERTIES SKIP_RETURN_CODE 77)
# Every shell block of README.md and docs/*.md parses (bash -n), and the checker itself names the
# file and line of each fault.
add_test(NAME Docs.ShellBlocksParse COMMAND bash ${OVRA_ROOT}/scripts/check-docs)
add_test(NAME Docs.CheckerNamesFileAndLine COMMAND bash ${OVRA_ROOT}/tests/scripts/check_docs_test.sh)
# scripts/check-dist and scripts/sign-release: checksums that cover the release, signed with a
# throwaway OpenSSH key and verified as the README shows; each tampering is refused.
add_test(NAME Release.SignedChecksums COMMAND bash ${OVRA_ROOT}/tests/scripts/signed_sums_test.sh)
set_tests_properties(Release.SignedChecksums PROPERTIES SKIP_RETURN_CODE 77)
