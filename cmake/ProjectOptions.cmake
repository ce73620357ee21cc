# One INTERFACE target that every target of the suite links: language level,
# warnings (errors in CI) and Qt strictness.
add_library(project_options INTERFACE)
target_compile_features(project_options INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)

target_compile_options(project_options INTERFACE -Wall -Wextra -Wpedantic)
# In a batch every source file is an included one, so GCC takes a type a file defines for
# a header's and warns of each header template holding one of the file's lambdas; the
# warning guards headers shared between units, which batched files are not.
target_compile_options(project_options INTERFACE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)

# Each target's sources compile a batch at a time, one translation unit per batch: parsing
# the headers is most of a file's compile time, and a batch pays for it once. So the files
# of a target keep their file-local names apart. A batch size of 0 puts each target's files
# into one unit, which shows every clash at once.
set(CMAKE_UNITY_BUILD ON CACHE BOOL "Compile each target's sources in batches")
set(CMAKE_UNITY_BUILD_BATCH_SIZE 8 CACHE STRING "Source files compiled together (0: all of a target's)")

# LLVM's linker where it is installed: it links a test program in a quarter of the time of
# the toolchain's default. The Windows cross build keeps MinGW-w64's own.
if(NOT CMAKE_CROSSCOMPILING)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld SUITE_HAS_LLD)
  if(SUITE_HAS_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# Warnings are errors once a configure ran under CI; cached, so that a later automatic
# re-configure from a shell without CI keeps them errors.
if(DEFINED ENV{CI} AND NOT "$ENV{CI}" STREQUAL "" AND NOT "$ENV{CI}" STREQUAL "false")
  set(SUITE_WERROR ON CACHE BOOL "Treat compiler warnings as errors" FORCE)
else()
  option(SUITE_WERROR "Treat compiler warnings as errors" OFF)
endif()
if(SUITE_WERROR)
  target_compile_options(project_options INTERFACE -Werror)
endif()

target_compile_definitions(project_options INTERFACE
  QT_NO_URL_CAST_FROM_STRING
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_FOREACH
  QT_USE_QSTRINGBUILDER)

# Undefined behaviour stops the test that hits it: a report that only scrolls past in
# the log of a passing test would let the fault stay.
if(SUITE_SANITIZE)
  target_compile_options(project_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(project_options INTERFACE -fsanitize=address,undefined)
endif()

# The fuzz build (clang): every library is instrumented for libFuzzer's coverage and
# checked by the sanitizers; only the fuzz targets link the fuzzer itself.
if(SUITE_FUZZ)
  target_compile_options(project_options INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
    # clang 14 cannot emit the function check's data for coroutines ("Cannot represent
    # a difference across sections"); every other check of the group stays on.
    -fno-sanitize=function
    -fno-omit-frame-pointer)
  target_link_options(project_options INTERFACE -fsanitize=address,undefined)
endif()

# suite_test_code(): the calling folder holds test code (tests, their support, stand-ins),
# built unoptimised whatever the build type. It runs for moments, and optimising it took a
# third of its compile time; the product code it links keeps the build type's level.
function(suite_test_code)
  add_compile_options(-O0)
endfunction()

# suite_win32_sources(<target> <files...>): a target's Win32 twins, each compiled on its own,
# so that the macros of <windows.h> (min, max, ERROR, ...) never reach the files batched
# after them.
function(suite_win32_sources target)
  target_sources(${target} PRIVATE ${ARGN})
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
