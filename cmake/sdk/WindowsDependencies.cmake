# The SDK's dependencies in a Windows cross-build with Debian's mingw-w64, as imported targets of
# the names the Linux build finds:
#  - nlohmann/json and CLI11 are header-only: their headers are the build host's Debian packages
#    (nlohmann-json3-dev, libcli11-dev), reached through a folder that holds only them, because
#    adding the host's /usr/include would put its C library's headers in front of mingw's;
#  - zlib is the mingw build of libz-mingw-w64-dev, linked statically;
#  - threads are the posix-threads flavour of the mingw-w64 runtime.
# Used by the installed package's config file, and by the SDK's own Windows build.
include(CMakeFindDependencyMacro)
set(NIMBRA_PLUGIN_SDK_HOST_INCLUDE /usr/include CACHE PATH
    "The build host's include folder holding nlohmann/ and CLI/ (Debian's header-only packages)")

if(NOT TARGET nlohmann_json::nlohmann_json OR NOT TARGET CLI11::CLI11)
  set(_nimbra_host_headers ${CMAKE_BINARY_DIR}/host-headers)
  file(MAKE_DIRECTORY ${_nimbra_host_headers})
  foreach(_dir nlohmann CLI)
    if(NOT EXISTS ${NIMBRA_PLUGIN_SDK_HOST_INCLUDE}/${_dir})
      message(FATAL_ERROR "${NIMBRA_PLUGIN_SDK_HOST_INCLUDE}/${_dir} is missing: install nlohmann-json3-dev "
                          "and libcli11-dev")
    endif()
    file(CREATE_LINK ${NIMBRA_PLUGIN_SDK_HOST_INCLUDE}/${_dir} ${_nimbra_host_headers}/${_dir} SYMBOLIC)
  endforeach()
  if(NOT TARGET nlohmann_json::nlohmann_json)
    add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
    set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES
                                                                  ${_nimbra_host_headers})
  endif()
  if(NOT TARGET CLI11::CLI11)
    add_library(CLI11::CLI11 INTERFACE IMPORTED)
    set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_nimbra_host_headers})
  endif()
  unset(_nimbra_host_headers)
endif()

if(NOT TARGET ZLIB::ZLIB)
  find_library(NIMBRA_PLUGIN_SDK_MINGW_ZLIB NAMES libz.a REQUIRED)
  find_path(NIMBRA_PLUGIN_SDK_MINGW_ZLIB_INCLUDE zlib.h REQUIRED)
  add_library(ZLIB::ZLIB STATIC IMPORTED)
  set_target_properties(ZLIB::ZLIB PROPERTIES IMPORTED_LOCATION ${NIMBRA_PLUGIN_SDK_MINGW_ZLIB}
                                              INTERFACE_INCLUDE_DIRECTORIES ${NIMBRA_PLUGIN_SDK_MINGW_ZLIB_INCLUDE})
endif()

find_dependency(Threads)
