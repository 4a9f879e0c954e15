# zarn_library(<name> [DEPS <targets>...] [TEST_DEPS <targets>...] [NO_TEST_HOOKS] [CORE_TEST_SUPPORT])
#   A static library from the *.cpp files of the calling folder (not its sub-folders). Headers are included
#   as "<folder>/<header>.h" relative to source/. When the folder has tests/*.cpp, they become the
#   executable <name>_tests, registered with CTest.
# zarn_tests(<name> [DEPS <targets>...] [NO_TEST_HOOKS] [CORE_TEST_SUPPORT]) adds only the test executable.
# CORE_TEST_SUPPORT links the test helpers without the animation and sound fixtures.
#
# Tests link tests/support/test_hooks.cpp, which supplies the game hooks the engine resolves at link time (log
# output and the like), unless NO_TEST_HOOKS says the test links the game's own.

set(ZARN_WARNINGS -Wall -Wextra)
# Sanitized builds check float-to-integer conversions too: script numbers reach many of those, and neither
# compiler's "undefined" set is sure to hold them.
set(ZARN_SANITIZERS address,undefined,float-cast-overflow)
if(ZARN_SANITIZE)
  add_compile_options(-fsanitize=${ZARN_SANITIZERS} -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined,float-cast-overflow)
  add_link_options(-fsanitize=${ZARN_SANITIZERS})
endif()
if(ZARN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "The fuzz targets need clang's libFuzzer: configure with CXX=clang++")
  endif()
  if(NOT ZARN_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
  endif()
endif()
# The libraries carry the fuzzer's coverage hooks, so one build serves the tests and the fuzz targets: a
# program linked without libFuzzer gets the sanitizer runtime's empty hooks.
set(ZARN_LIBRARY_OPTIONS ${ZARN_WARNINGS})
if(ZARN_FUZZ)
  list(APPEND ZARN_LIBRARY_OPTIONS -fsanitize=fuzzer-no-link)
endif()

if(ZARN_LINKER)
  add_link_options(-fuse-ld=${ZARN_LINKER})
  # The build links programs side by side already; lld's own threads doubled a link's processor time for no
  # shorter build.
  if(ZARN_LINKER STREQUAL "lld")
    add_link_options(-Wl,--threads=1)
  endif()
endif()

# Unity builds compile a test program's sources in batches: the headers the files of a folder share (the test
# framework's above all) are read once a batch instead of once a file, so the names a file keeps to itself
# (statics, anonymous namespaces) must differ between the files of one program. A file with compile options of
# its own stays out by itself, and so does a file that includes the X11 headers: their macros (None, Bool,
# Status) and global names (KeyCode, Region, Window) would reach the files after it. Any other file that cannot
# share a batch is marked with the source property SKIP_UNITY_BUILD_INCLUSION. Libraries stay one object a
# file: a program takes from an archive only the objects it needs, and a batch would bring along code that
# calls hooks the program does not define.
function(zarn_unity target)
  if(NOT ZARN_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZARN_UNITY_BATCH})
  get_target_property(sources ${target} SOURCES)
  get_target_property(folder ${target} SOURCE_DIR)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${folder}")
    if(source MATCHES "\\.(cpp|c)$")
      file(STRINGS "${source}" x11 REGEX "^#include [<\"](X11/|SDL_syswm\\.h|support/x11_test_display\\.h)")
      if(x11)
        set_source_files_properties("${source}" TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endif()
  endforeach()
endfunction()

# A test process is bounded in time so that a hang fails the run instead of stalling CI.
set(ZARN_TEST_TIMEOUT 120)

# Precompiled headers, built once and shared: the standard headers many files include, for the libraries and
# the fuzz targets, with the test framework's for the test programs and with the benchmark library's for the
# benchmarks. <random> (through the engine clock), <filesystem> and the streams cost the most to read again
# in each file. A shared header must be built with the options and definitions of the targets that read it, so
# each comes from a target of its own set up as they are; a file with compile options of its own reads none.
set(ZARN_PCH_STANDARD_HEADERS
  <algorithm> <array> <atomic> <chrono> <cinttypes> <cmath> <condition_variable> <cstdarg> <cstddef> <cstdint>
  <cstdio> <cstdlib> <cstring> <deque> <filesystem> <fstream> <functional> <limits> <map> <memory> <mutex>
  <optional> <random> <set> <sstream> <string> <string_view> <thread> <unordered_map> <utility> <vector>)

function(zarn_pch target kind)
  if(NOT ZARN_PCH)
    return()
  endif()
  set(shared zarn_${kind}_pch)
  if(NOT TARGET ${shared})
    file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/${shared}.cpp" CONTENT "")
    add_library(${shared} OBJECT "${CMAKE_BINARY_DIR}/${shared}.cpp")
    if(kind STREQUAL "test")
      zarn_test_settings(${shared})
      target_precompile_headers(${shared} PRIVATE ${ZARN_PCH_STANDARD_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)
    elseif(kind STREQUAL "bench")
      zarn_bench_settings(${shared})
      target_link_libraries(${shared} PRIVATE benchmark::benchmark)
      target_precompile_headers(${shared} PRIVATE ${ZARN_PCH_STANDARD_HEADERS} <benchmark/benchmark.h>)
    elseif(kind STREQUAL "fuzz")
      zarn_fuzz_settings(${shared})
      target_precompile_headers(${shared} PRIVATE ${ZARN_PCH_STANDARD_HEADERS})
    else()
      target_compile_options(${shared} PRIVATE ${ZARN_LIBRARY_OPTIONS})
      target_precompile_headers(${shared} PRIVATE ${ZARN_PCH_STANDARD_HEADERS})
    endif()
  endif()
  target_precompile_headers(${target} REUSE_FROM ${shared})
  # Per-file options are set after the target is made, so the files are looked at once the folder is read.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL zarn_pch_exclusions [[${target}]])")
endfunction()

function(zarn_pch_exclusions target)
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    get_source_file_property(options "${source}" TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
    if(options)
      set_source_files_properties("${source}" TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()

# What the benchmarks and the fuzz targets are compiled with.
function(zarn_bench_settings target)
  # The test tree compiles them as it does the tests' own sources (unoptimised): there they are only built, and
  # they are measured in a release tree, where these options are empty.
  target_compile_options(${target} PRIVATE ${ZARN_WARNINGS} ${ZARN_TEST_COMPILE_OPTIONS})
  # Benchmarks that draw read the build's compiled shaders from the source tree's data folder.
  target_compile_definitions(${target} PRIVATE ZARN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endfunction()

function(zarn_fuzz_settings target)
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
endfunction()

# What the test programs are compiled with.
function(zarn_test_settings target)
  target_compile_options(${target} PRIVATE ${ZARN_WARNINGS} ${ZARN_TEST_COMPILE_OPTIONS})
  target_link_libraries(${target} PRIVATE GTest::gtest GTest::gmock)
  target_compile_definitions(${target} PRIVATE
    ZARN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    ZARN_BINARY_DIR="${CMAKE_BINARY_DIR}"
    ZARN_BIN_DIR="${ZARN_BIN_DIR}")
endfunction()

function(zarn_tests name)
  cmake_parse_arguments(ARG "NO_TEST_HOOKS;CORE_TEST_SUPPORT" "" "DEPS" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  if(NOT ZARN_TESTS OR NOT test_sources)
    return()
  endif()
  set(hooks zarn_test_hooks)
  if(ARG_NO_TEST_HOOKS)
    set(hooks)
  endif()
  set(support zarn_testsupport)
  if(ARG_CORE_TEST_SUPPORT)
    set(support zarn_testsupport_core)
  endif()
  add_executable(${name}_tests ${test_sources})
  zarn_test_settings(${name}_tests)
  zarn_pch(${name}_tests test)
  zarn_unity(${name}_tests)
  target_link_libraries(${name}_tests PRIVATE ${hooks} ${ARG_DEPS} ${support} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}_tests
    DISCOVERY_MODE PRE_TEST
    # Listing a sanitizer-built binary's tests can take seconds on a loaded machine; the default 5 s failed runs.
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    PROPERTIES TIMEOUT ${ZARN_TEST_TIMEOUT})
endfunction()

function(zarn_library name)
  cmake_parse_arguments(ARG "NO_TEST_HOOKS;CORE_TEST_SUPPORT" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}/source")
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    target_compile_options(${name} PRIVATE ${ZARN_LIBRARY_OPTIONS})
    zarn_pch(${name} library)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${CMAKE_SOURCE_DIR}/source")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  set(flags)
  if(ARG_NO_TEST_HOOKS)
    list(APPEND flags NO_TEST_HOOKS)
  endif()
  if(ARG_CORE_TEST_SUPPORT)
    list(APPEND flags CORE_TEST_SUPPORT)
  endif()
  zarn_tests(${name} DEPS ${name} ${ARG_TEST_DEPS} ${flags})
endfunction()
