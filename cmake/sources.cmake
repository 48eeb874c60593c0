# Every source file of the build, listed by hand, one block per folder: a new file is added here
# (no globs, so nothing is picked up or dropped by accident). In each block:
#   SOURCES          product code, every platform
#   POSIX / WINDOWS  product code for that platform only (*_posix.cpp, *_windows.cpp)
#   TESTS            unit tests, every platform (build/tests/ovra_unit_tests)
#   POSIX_TESTS / WINDOWS_TESTS   unit tests for that platform only
# The folder lists of the test support library, the stand-ins, the end-to-end tests, the benchmarks
# and the fuzz targets follow.

# Two parts, by folder: the SDK (base/ and sdk/: the library plug-in authors install) and the
# plug-in (plugin/). OVRA_SDK_* and OVRA_PLUGIN_* hold each part's lists; cmake/core.cmake adds the
# platform's files and joins the parts into OVRA_CORE_SOURCES and OVRA_UNIT_TESTS.
foreach(_part IN ITEMS SDK PLUGIN)
  foreach(_kind IN ITEMS SOURCES POSIX_SOURCES WINDOWS_SOURCES UNIT_TESTS UNIT_POSIX_TESTS UNIT_WINDOWS_TESTS)
    set(OVRA_${_part}_${_kind} "")
  endforeach()
endforeach()

# ovra_folder(<folder under src/> [SOURCES ...] [POSIX ...] [WINDOWS ...] [TESTS ...]
#             [POSIX_TESTS ...] [WINDOWS_TESTS ...])
macro(ovra_folder folder)
  cmake_parse_arguments(_f "" "" "SOURCES;POSIX;WINDOWS;TESTS;POSIX_TESTS;WINDOWS_TESTS" ${ARGN})
  foreach(_kind IN ITEMS SOURCES POSIX WINDOWS TESTS POSIX_TESTS WINDOWS_TESTS)
    list(TRANSFORM _f_${_kind} PREPEND ${OVRA_ROOT}/src/${folder}/)
  endforeach()
  if("${folder}" MATCHES "^(base|sdk)(/|$)")
    set(_part SDK)
  else()
    set(_part PLUGIN)
  endif()
  list(APPEND OVRA_${_part}_SOURCES ${_f_SOURCES})
  list(APPEND OVRA_${_part}_POSIX_SOURCES ${_f_POSIX})
  list(APPEND OVRA_${_part}_WINDOWS_SOURCES ${_f_WINDOWS})
  list(APPEND OVRA_${_part}_UNIT_TESTS ${_f_TESTS})
  list(APPEND OVRA_${_part}_UNIT_POSIX_TESTS ${_f_POSIX_TESTS})
  list(APPEND OVRA_${_part}_UNIT_WINDOWS_TESTS ${_f_WINDOWS_TESTS})
endmacro()

ovra_folder(base
  SOURCES
    base64.cpp embedded.cpp encoding.cpp encoding_labels.cpp format.cpp glob.cpp gzip.cpp json.cpp
    json_read.cpp json_validity.cpp path.cpp printable.cpp rfc3339.cpp strings.cpp unicode.cpp
    sha256.cpp url.cpp xml_check.cpp
  POSIX
    sha256_posix.cpp
  WINDOWS
    sha256_windows.cpp
  TESTS
    base64_test.cpp encoding_test.cpp format_test.cpp glob_test.cpp json_test.cpp
    json_validity_test.cpp path_test.cpp printable_test.cpp sha256_test.cpp strings_test.cpp
    unicode_test.cpp url_test.cpp xml_check_test.cpp
  POSIX_TESTS
    base64_posix_test.cpp text_tables_posix_test.cpp)

ovra_folder(base/http
  SOURCES
    addresses.cpp client.cpp exchange.cpp http1.cpp proxies.cpp redirect_policy.cpp
  POSIX
    connection_posix.cpp transport_posix.cpp trust_roots.cpp
  WINDOWS
    transport_windows.cpp
  TESTS
    addresses_test.cpp client_test.cpp exchange_test.cpp http1_test.cpp proxies_test.cpp
    redirect_policy_test.cpp
  POSIX_TESTS
    transport_posix_test.cpp)

ovra_folder(base/platform
  SOURCES
    clock.cpp env.cpp file.cpp file_lock.cpp process_exit.cpp socket_address.cpp
  POSIX
    c_number_posix.cpp console_posix.cpp env_posix.cpp file_lock_posix.cpp file_posix.cpp glob_posix.cpp
    local_time_posix.cpp name_service_posix.cpp process_start_posix.cpp signal_hold_posix.cpp
    terminal_posix.cpp
  WINDOWS
    c_number_windows.cpp console_windows.cpp env_windows.cpp file_lock_windows.cpp file_windows.cpp glob_windows.cpp
    local_time_windows.cpp process_start_windows.cpp signal_hold_windows.cpp terminal_windows.cpp
  TESTS
    env_test.cpp opened_file_test.cpp socket_address_test.cpp staged_file_test.cpp
  POSIX_TESTS
    file_lock_posix_test.cpp file_posix_test.cpp glob_posix_test.cpp local_time_posix_test.cpp
  WINDOWS_TESTS
    file_lock_windows_test.cpp file_windows_test.cpp glob_windows_test.cpp
    signal_hold_windows_test.cpp)

ovra_folder(plugin
  SOURCES
    ovra_plugin.cpp ovra_plugin_run.cpp
  TESTS
    ovra_plugin_test.cpp)

ovra_folder(plugin/commands
  SOURCES
    command.cpp build_record.cpp concurrent_uploads.cpp definitions.cpp deploy_record.cpp evaluate_gate.cpp host_files.cpp
    ordered_trace.cpp plain_output.cpp publish_results.cpp record_fields.cpp record_url.cpp report_printer.cpp
    results_record_body.cpp
  TESTS
    concurrent_uploads_test.cpp definitions_test.cpp host_files_test.cpp publish_results_test.cpp
    record_url_test.cpp
  WINDOWS_TESTS
    host_files_windows_test.cpp)

ovra_folder(plugin/ovra
  SOURCES
    context.cpp deployment.cpp discovery.cpp environment.cpp http_request.cpp progress.cpp
    retry.cpp run_report.cpp settings.cpp sonarqube.cpp
  TESTS
    context_test.cpp deployment_test.cpp discovery_test.cpp environment_test.cpp
    http_request_test.cpp progress_test.cpp retry_test.cpp run_report_test.cpp settings_test.cpp sonarqube_test.cpp)

ovra_folder(sdk/authentication
  SOURCES
    iam_auth_repository.cpp token.cpp uaa_repository.cpp
  TESTS
    token_test.cpp)

ovra_folder(sdk/cli
  SOURCES
    app.cpp
  TESTS
    app_test.cpp)

ovra_folder(sdk/configuration
  SOURCES
    disk_persistor.cpp env_vars.cpp host_paths.cpp
  TESTS
    disk_persistor_test.cpp env_vars_test.cpp host_paths_test.cpp save_batch_test.cpp
  WINDOWS_TESTS
    config_path_windows_test.cpp)

ovra_folder(sdk/configuration/core_config
  SOURCES
    cf_config.cpp json_fields.cpp read_writer.cpp token_info.cpp zp_config.cpp
  TESTS
    json_fields_test.cpp read_writer_test.cpp token_info_test.cpp zp_config_test.cpp)

ovra_folder(sdk/i18n
  SOURCES
    asset.cpp bundle.cpp language.cpp t.cpp tfunc.cpp
  TESTS
    asset_test.cpp bundle_test.cpp language_test.cpp tfunc_test.cpp)

ovra_folder(sdk/plugin
  SOURCES
    command_declaration.cpp plugin.cpp plugin_config.cpp plugin_context.cpp plugin_main.cpp
  TESTS
    command_declaration_test.cpp plugin_config_test.cpp plugin_test.cpp)

ovra_folder(sdk/rest
  SOURCES
    client.cpp request.cpp session_client.cpp
  TESTS
    client_test.cpp request_test.cpp session_client_test.cpp)

ovra_folder(sdk/terminal
  SOURCES
    color.cpp console.cpp console_ansi.cpp prompt.cpp table.cpp ui.cpp
  TESTS
    color_test.cpp console_ansi_test.cpp console_test.cpp prompt_test.cpp table_test.cpp ui_test.cpp
  POSIX_TESTS
    prompt_terminal_posix_test.cpp)

ovra_folder(sdk/trace
  SOURCES
    logger.cpp
  TESTS
    logger_test.cpp)

# tests/support: the test support library (process_test.cpp is an end-to-end test).
set(OVRA_TEST_SUPPORT_SOURCES
    cli_io.cpp flaky_front.cpp http_test_server.cpp nimbra_home.cpp ovra_run.cpp process.cpp
    record_sink.cpp standin.cpp)
list(TRANSFORM OVRA_TEST_SUPPORT_SOURCES PREPEND ${OVRA_ROOT}/tests/support/)

set(OVRA_TEST_SUPPORT_POSIX_SOURCES
    file_size_limit_posix.cpp pty_child_posix.cpp under_wine_posix.cpp)
list(TRANSFORM OVRA_TEST_SUPPORT_POSIX_SOURCES PREPEND ${OVRA_ROOT}/tests/support/)

set(OVRA_TEST_SUPPORT_WINDOWS_SOURCES
    file_size_limit_windows.cpp under_wine_windows.cpp)
list(TRANSFORM OVRA_TEST_SUPPORT_WINDOWS_SOURCES PREPEND ${OVRA_ROOT}/tests/support/)

# tests/e2e and the stand-ins' own tests: build/tests/ovra_e2e_tests.
set(OVRA_E2E_TESTS
    answers_test.cpp concurrent_uploads_test.cpp config_saves_test.cpp hostile_input_test.cpp
    iam_auth_repository_test.cpp main_test.cpp nimbra_test.cpp outcomes_test.cpp
    plugin_context_test.cpp progress_test.cpp publishtestrecord_test.cpp records_test.cpp report_test.cpp
    retries_test.cpp run_driver_test.cpp secrets_test.cpp uaa_repository_test.cpp uploads_from_file_test.cpp)
list(TRANSFORM OVRA_E2E_TESTS PREPEND ${OVRA_ROOT}/tests/e2e/)

list(APPEND OVRA_E2E_TESTS ${OVRA_ROOT}/tests/support/process_test.cpp
     ${OVRA_ROOT}/tools/standin/standin_test.cpp ${OVRA_ROOT}/tools/standin/token_service_test.cpp
     ${OVRA_ROOT}/tools/standin/uploads_test.cpp)

# Of those, the ones that need only the SDK and the stand-ins, not build/ovra: what
# ovra_e2e_tests holds when the plug-in is not built (OVRA_PLUGIN=OFF).
set(OVRA_SDK_E2E_TESTS
    tests/e2e/config_saves_test.cpp tests/e2e/iam_auth_repository_test.cpp
    tests/e2e/plugin_context_test.cpp tests/e2e/uaa_repository_test.cpp tests/support/process_test.cpp
    tools/standin/standin_test.cpp tools/standin/token_service_test.cpp)
list(TRANSFORM OVRA_SDK_E2E_TESTS PREPEND ${OVRA_ROOT}/)

# tools/nimbra
set(OVRA_TOOL_NIMBRA_SOURCES
    child_process.cpp config_commands.cpp login_command.cpp main.cpp metadata.cpp options.cpp
    plugin_commands.cpp plugin_registry.cpp)
list(TRANSFORM OVRA_TOOL_NIMBRA_SOURCES PREPEND ${OVRA_ROOT}/tools/nimbra/)

# tools/loopback: the HTTP server of the stand-in and of the tests' TestHttpServer, with the
# platform's sockets, and on Linux its TLS streams over OpenSSL.
set(OVRA_LOOPBACK_SOURCES http_server.cpp)
set(OVRA_LOOPBACK_POSIX_SOURCES socket_posix.cpp tls.cpp)
set(OVRA_LOOPBACK_WINDOWS_SOURCES socket_windows.cpp)
set(OVRA_LOOPBACK_TESTS http_server_test.cpp)
foreach(list IN ITEMS OVRA_LOOPBACK_SOURCES OVRA_LOOPBACK_POSIX_SOURCES OVRA_LOOPBACK_WINDOWS_SOURCES
                      OVRA_LOOPBACK_TESTS)
  list(TRANSFORM ${list} PREPEND ${OVRA_ROOT}/tools/loopback/)
endforeach()

# tools/spawn: starting a program, for tools/nimbra and the test support library.
set(OVRA_SPAWN_SOURCES ${OVRA_ROOT}/tools/spawn/spawn.cpp)

# tools/standin
set(OVRA_TOOL_STANDIN_SOURCES
    main.cpp service.cpp token_service.cpp)
list(TRANSFORM OVRA_TOOL_STANDIN_SOURCES PREPEND ${OVRA_ROOT}/tools/standin/)

# bench: one program each
set(OVRA_BENCH_SOURCES
    result_files.cpp upload_sink.cpp xml_check_bench.cpp)
list(TRANSFORM OVRA_BENCH_SOURCES PREPEND ${OVRA_ROOT}/bench/)
