# The two libraries every program links, built from the lists of cmake/sources.cmake:
#  - ovra_sdk: the plug-in SDK, src/base and src/sdk with the tables generated at build time; the
#    library `cmake --install` installs (cmake/sdk.cmake);
#  - ovra_core: the plug-in, every source under src/plugin, on top of ovra_sdk, so tests,
#    stand-ins and tools link the real code (main.cpp is the plug-in program's own).
# The build chooses the platform's implementation (*_posix.cpp or *_windows.cpp); the code never
# does. OVRA_CORE_SOURCES and OVRA_UNIT_TESTS join both parts (the unit tests of the plug-in only
# when it is built).
include(${OVRA_ROOT}/cmake/sources.cmake)
if(WIN32)
  set(ovra_platform WINDOWS)
else()
  set(ovra_platform POSIX)
  list(APPEND OVRA_TEST_SUPPORT_SOURCES ${OVRA_TEST_SUPPORT_POSIX_SOURCES})
endif()
list(APPEND OVRA_LOOPBACK_SOURCES ${OVRA_LOOPBACK_${ovra_platform}_SOURCES})
foreach(part IN ITEMS SDK PLUGIN)
  list(APPEND OVRA_${part}_SOURCES ${OVRA_${part}_${ovra_platform}_SOURCES})
  list(APPEND OVRA_${part}_UNIT_TESTS ${OVRA_${part}_UNIT_${ovra_platform}_TESTS})
endforeach()
set(OVRA_CORE_SOURCES ${OVRA_SDK_SOURCES} ${OVRA_PLUGIN_SOURCES})
set(OVRA_UNIT_TESTS ${OVRA_SDK_UNIT_TESTS} ${OVRA_LOOPBACK_TESTS})
if(OVRA_PLUGIN OR NOT DEFINED OVRA_PLUGIN)  # the fuzzing build has no such option
  list(APPEND OVRA_UNIT_TESTS ${OVRA_PLUGIN_UNIT_TESTS})
endif()
