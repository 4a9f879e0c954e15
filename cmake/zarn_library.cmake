# zarn_library(<name> [DEPS <targets>...] [TEST_DEPS <targets>...] [NO_TEST_HOOKS])
#   A static library from the *.cpp files of the calling folder (not its sub-folders). Headers are included
#   as "<folder>/<header>.h" relative to source/. When the folder has tests/*.cpp, they become the
#   executable <name>_tests, registered with CTest.
# zarn_tests(<name> [DEPS <targets>...] [NO_TEST_HOOKS]) adds only the test executable.
#
# Tests compile in tests/support/test_hooks.cpp, which supplies the game hooks the engine resolves at link time (log output and
# the like), unless NO_TEST_HOOKS says the test links the game's own.

set(ZARN_WARNINGS -Wall -Wextra)
if(ZARN_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(ZARN_SANITIZE)
  # GCC's "undefined" set leaves out float-to-integer conversions; script numbers reach many of those.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined,float-cast-overflow)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()

# A test process is bounded in time so that a hang fails the run instead of stalling CI.
set(ZARN_TEST_TIMEOUT 120)

function(zarn_tests name)
  cmake_parse_arguments(ARG "NO_TEST_HOOKS" "" "DEPS" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  if(NOT ZARN_TESTS OR NOT test_sources)
    return()
  endif()
  # The hooks go in as an object file: from an archive they would be dropped before the engine asks for them.
  set(hooks "${CMAKE_SOURCE_DIR}/tests/support/test_hooks.cpp")
  if(ARG_NO_TEST_HOOKS)
    set(hooks)
  endif()
  add_executable(${name}_tests ${test_sources} ${hooks})
  target_compile_options(${name}_tests PRIVATE ${ZARN_WARNINGS})
  target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} zarn_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name}_tests PRIVATE
    ZARN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    ZARN_BINARY_DIR="${CMAKE_BINARY_DIR}"
    ZARN_BIN_DIR="${ZARN_BIN_DIR}")
  gtest_discover_tests(${name}_tests
    DISCOVERY_MODE PRE_TEST
    # Listing a sanitizer-built binary's tests can take seconds on a loaded machine; the default 5 s failed runs.
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    PROPERTIES TIMEOUT ${ZARN_TEST_TIMEOUT})
endfunction()

function(zarn_library name)
  cmake_parse_arguments(ARG "NO_TEST_HOOKS" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}/source")
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    target_compile_options(${name} PRIVATE ${ZARN_WARNINGS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${CMAKE_SOURCE_DIR}/source")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  set(hooks_flag)
  if(ARG_NO_TEST_HOOKS)
    set(hooks_flag NO_TEST_HOOKS)
  endif()
  zarn_tests(${name} DEPS ${name} ${ARG_TEST_DEPS} ${hooks_flag})
endfunction()
