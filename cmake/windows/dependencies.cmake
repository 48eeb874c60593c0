# Dependencies of the Windows cross-build, as the same imported targets the Linux build finds.
#  - nlohmann/json and CLI11 are header-only: their headers are taken from the host's packages
#    through a folder that holds only them (adding the host's /usr/include would put the C
#    library's headers in front of mingw's);
#  - zlib is the mingw build of libz-mingw-w64-dev, linked statically;
#  - GoogleTest is built from Debian's source package (/usr/src/googletest) with this compiler.
set(OVRA_WINDOWS_INCLUDE ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${OVRA_WINDOWS_INCLUDE})
foreach(dir nlohmann CLI)
  if(NOT EXISTS /usr/include/${dir})
    message(FATAL_ERROR "/usr/include/${dir} is missing: run scripts/install-deps")
  endif()
  file(CREATE_LINK /usr/include/${dir} ${OVRA_WINDOWS_INCLUDE}/${dir} SYMBOLIC)
endforeach()

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${OVRA_WINDOWS_INCLUDE})
add_library(CLI11::CLI11 INTERFACE IMPORTED)
set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${OVRA_WINDOWS_INCLUDE})

find_library(OVRA_MINGW_ZLIB NAMES libz.a REQUIRED)
find_path(OVRA_MINGW_ZLIB_INCLUDE zlib.h REQUIRED)
add_library(ZLIB::ZLIB STATIC IMPORTED)
set_target_properties(ZLIB::ZLIB PROPERTIES IMPORTED_LOCATION ${OVRA_MINGW_ZLIB}
                      INTERFACE_INCLUDE_DIRECTORIES ${OVRA_MINGW_ZLIB_INCLUDE})

find_package(Threads REQUIRED)

set(OVRA_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources built into the Windows tests")
if(NOT EXISTS ${OVRA_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "${OVRA_GOOGLETEST_SOURCE} is missing: run scripts/install-deps (package googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${OVRA_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
# GoogleTest's own build defines the GTest::gtest, GTest::gmock and GTest::gtest_main targets.
