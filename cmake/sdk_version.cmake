# The SDK's version, written here and nowhere else: the generated sdk/version.h gives it to the
# code (the handshake's SDKVersion, the main configuration file's stamp) and cmake/sdk.cmake to the
# installed package (CMake package version file, pkg-config Version).
set(OVRA_SDK_VERSION 0.2.0)

string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$" ovra_sdk_version_ok "${OVRA_SDK_VERSION}")
if(NOT ovra_sdk_version_ok)
  message(FATAL_ERROR "OVRA_SDK_VERSION must be MAJOR.MINOR.BUILD, not '${OVRA_SDK_VERSION}'")
endif()
set(OVRA_SDK_VERSION_MAJOR ${CMAKE_MATCH_1})
set(OVRA_SDK_VERSION_MINOR ${CMAKE_MATCH_2})
set(OVRA_SDK_VERSION_PATCH ${CMAKE_MATCH_3})
configure_file(${OVRA_ROOT}/src/sdk/version.h.in ${CMAKE_BINARY_DIR}/generated/sdk/version.h @ONLY)
