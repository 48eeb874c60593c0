# ovra_core: every product source under src/ but main.cpp (cmake/sources.cmake lists them), so
# tests, stand-ins and tools link the real code. The build chooses the platform's implementation
# (*_posix.cpp or *_windows.cpp); the code never does.
include(${OVRA_ROOT}/cmake/sources.cmake)
if(WIN32)
  list(APPEND OVRA_CORE_SOURCES ${OVRA_CORE_WINDOWS_SOURCES})
  list(APPEND OVRA_UNIT_TESTS ${OVRA_UNIT_WINDOWS_TESTS})
else()
  list(APPEND OVRA_CORE_SOURCES ${OVRA_CORE_POSIX_SOURCES})
  list(APPEND OVRA_UNIT_TESTS ${OVRA_UNIT_POSIX_TESTS})
  list(APPEND OVRA_TEST_SUPPORT_SOURCES ${OVRA_TEST_SUPPORT_POSIX_SOURCES})
endif()
