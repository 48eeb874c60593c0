# The SDK as a product: its version (cmake/sdk_version.cmake) and what `cmake --install` puts
# into a prefix for plug-in authors:
#   lib/libnimbra-plugin-sdk.a                       the library (base/ and sdk/ with the tables)
#   include/nimbra-plugin-sdk/{base,sdk}/...         the public headers (OVRA_SDK_PUBLIC_HEADERS)
#   lib/cmake/NimbraPluginSDK/                       find_package(NimbraPluginSDK CONFIG): one
#                                                    imported target, NimbraPluginSDK::sdk
#   lib/pkgconfig/nimbra-plugin-sdk.pc               the same for pkg-config
# The include folder is the one include directory of the target, so a plug-in includes the SDK as
# the SDK's own sources do: #include "sdk/plugin/plugin.h". Headers that are not listed stay
# private; scripts/test-sdk compiles every installed header on its own against the prefix, which
# fails for a public header that includes a private one.
include(${OVRA_ROOT}/cmake/sdk_version.cmake)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(OVRA_SDK_PACKAGE NimbraPluginSDK)
set(OVRA_SDK_NAME nimbra-plugin-sdk)
set(OVRA_SDK_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/${OVRA_SDK_NAME})
set(OVRA_SDK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/${OVRA_SDK_PACKAGE})

# What the API needs, by area; every header states its contract (docs/sdk.md is the guide).
set(OVRA_SDK_PUBLIC_HEADERS
    # Errors as values, the JSON value type, message formatting, URLs and the HTTP transport
    # interface that the public headers expose; the environment and the process's end.
    base/result.h base/json.h base/format.h base/url.h base/http/client.h base/platform/env.h
    base/platform/process_exit.h
    # Plug-in contract, handshake and entry, plug-in context, settings store.
    sdk/plugin/plugin.h sdk/plugin/plugin_context.h sdk/plugin/plugin_config.h sdk/plugin/command_declaration.h
    # The host's environment settings and file locations, the records the context hands out,
    # access-token claims.
    sdk/configuration/env_vars.h sdk/configuration/host_paths.h
    sdk/configuration/core_config/records.h sdk/configuration/core_config/token_info.h
    # Terminal UI, colours, tables, prompts; trace; the command-line application.
    sdk/terminal/ui.h sdk/terminal/color.h sdk/terminal/table.h sdk/terminal/prompt.h
    sdk/trace/logger.h sdk/cli/app.h
    # REST client and the IAM and UAA token clients.
    sdk/rest/client.h sdk/rest/request.h sdk/rest/session_client.h sdk/authentication/token.h
    sdk/authentication/iam_auth_repository.h sdk/authentication/uaa_repository.h
    # Translations.
    sdk/i18n/t.h sdk/i18n/tfunc.h sdk/i18n/bundle.h)

foreach(header IN LISTS OVRA_SDK_PUBLIC_HEADERS)
  get_filename_component(dir ${header} DIRECTORY)
  install(FILES ${OVRA_ROOT}/src/${header} DESTINATION ${OVRA_SDK_INCLUDE_DIR}/${dir} COMPONENT sdk)
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/generated/sdk/version.h DESTINATION ${OVRA_SDK_INCLUDE_DIR}/sdk COMPONENT sdk)

set_target_properties(ovra_sdk PROPERTIES OUTPUT_NAME ${OVRA_SDK_NAME} EXPORT_NAME sdk)
target_compile_features(ovra_sdk PUBLIC cxx_std_23)
target_include_directories(ovra_sdk INTERFACE $<INSTALL_INTERFACE:${OVRA_SDK_INCLUDE_DIR}>)
install(TARGETS ovra_sdk EXPORT ${OVRA_SDK_PACKAGE}Targets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT sdk)
# The installed archive carries no debug information unless asked for: a plug-in linked from a
# RelWithDebInfo build would otherwise carry tens of megabytes of it. The build folder's own
# archive keeps it.
option(OVRA_SDK_DEBUG_INFO "Install the SDK's archive with its debug information" OFF)
if(NOT OVRA_SDK_DEBUG_INFO)
  if(NOT CMAKE_STRIP)
    message(FATAL_ERROR "no strip program for the SDK's archive (binutils); or set OVRA_SDK_DEBUG_INFO=ON")
  endif()
  install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:ovra_sdk>\"
                  COMMAND_ERROR_IS_FATAL ANY)"
          COMPONENT sdk)
endif()
install(EXPORT ${OVRA_SDK_PACKAGE}Targets NAMESPACE ${OVRA_SDK_PACKAGE}:: DESTINATION ${OVRA_SDK_CMAKE_DIR}
        COMPONENT sdk)

# The packages the exported target names in its link interface: the config file finds each again
# (find_dependency) before it loads the target. A library the SDK starts to link is added here,
# and to the pkg-config file's Requires when it has a .pc file.
if(WIN32)
  set(OVRA_SDK_WINDOWS ON)
else()
  set(OVRA_SDK_WINDOWS OFF)
endif()
configure_package_config_file(${OVRA_ROOT}/cmake/sdk/Config.cmake.in
                              ${CMAKE_BINARY_DIR}/sdk/${OVRA_SDK_PACKAGE}Config.cmake
                              INSTALL_DESTINATION ${OVRA_SDK_CMAKE_DIR})
# 0.x: a minor version may break the API, so only the same major and minor version is compatible.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/sdk/${OVRA_SDK_PACKAGE}ConfigVersion.cmake
                                 VERSION ${OVRA_SDK_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/sdk/${OVRA_SDK_PACKAGE}Config.cmake
              ${CMAKE_BINARY_DIR}/sdk/${OVRA_SDK_PACKAGE}ConfigVersion.cmake
              ${OVRA_ROOT}/cmake/sdk/WindowsDependencies.cmake
              ${OVRA_ROOT}/cmake/sdk/NimbraPluginCatalogues.cmake
              ${OVRA_ROOT}/cmake/toolchains/mingw-w64.cmake
        DESTINATION ${OVRA_SDK_CMAKE_DIR} COMPONENT sdk)

set(OVRA_SDK_PC_REQUIRES "")
if(WIN32)
  set(OVRA_SDK_PC_LIBS "-lwinhttp -lcrypt32 -lshell32 -ladvapi32 -lws2_32")
  set(OVRA_SDK_PC_CFLAGS "-std=c++23 -D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -DWIN32_LEAN_AND_MEAN -DNOMINMAX -DUNICODE -D_UNICODE")
else()
  set(OVRA_SDK_PC_LIBS "-pthread")
  foreach(lib IN LISTS CMAKE_DL_LIBS)
    string(APPEND OVRA_SDK_PC_LIBS " -l${lib}")
  endforeach()
  set(OVRA_SDK_PC_CFLAGS "-std=c++23 -pthread")
  set(OVRA_SDK_PC_REQUIRES "libssl libcrypto")  # the HTTP transport
endif()
configure_file(${OVRA_ROOT}/cmake/sdk/nimbra-plugin-sdk.pc.in ${CMAKE_BINARY_DIR}/sdk/${OVRA_SDK_NAME}.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/sdk/${OVRA_SDK_NAME}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT sdk)
