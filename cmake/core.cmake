# ovra_core: every source under src/ but main.cpp and the tests, so tests, stand-ins and tools link
# the real code. Files named *_posix.cpp build only for POSIX systems and *_windows.cpp only for
# Windows: the build chooses the platform's implementation, the code never does.
file(GLOB_RECURSE OVRA_CORE_SOURCES CONFIGURE_DEPENDS ${OVRA_ROOT}/src/*.cpp)
list(FILTER OVRA_CORE_SOURCES EXCLUDE REGEX "_test\\.cpp$")
list(REMOVE_ITEM OVRA_CORE_SOURCES ${OVRA_ROOT}/src/main.cpp)
if(WIN32)
  list(FILTER OVRA_CORE_SOURCES EXCLUDE REGEX "_posix\\.cpp$")
else()
  list(FILTER OVRA_CORE_SOURCES EXCLUDE REGEX "_windows\\.cpp$")
endif()
