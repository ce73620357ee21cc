# The Win32 twins of platform/ are not built here: the tests run their POSIX twins. So that
# they cannot rot unseen, each one must compile with the Windows cross compiler.
include_guard(GLOBAL)

# suite_add_win32_compile_checks(<program> SOURCE_DIR <folder>)
# One check per Win32 file of <program> (<folder>/platform/*_win.cpp and *_win32.cpp),
# labelled <program>, platform and win32. Without MinGW-w64 the checks are listed as disabled.
function(suite_add_win32_compile_checks program)
  cmake_parse_arguments(ARG "" "SOURCE_DIR" "" ${ARGN})
  cmake_path(ABSOLUTE_PATH ARG_SOURCE_DIR NORMALIZE)
  find_program(SUITE_MINGW_CXX x86_64-w64-mingw32-g++-posix)
  if(NOT SUITE_MINGW_CXX)
    message(STATUS "${program}: no x86_64-w64-mingw32-g++-posix; the Win32 compile checks are disabled")
  endif()
  file(GLOB sources CONFIGURE_DEPENDS
    ${ARG_SOURCE_DIR}/platform/*_win.cpp ${ARG_SOURCE_DIR}/platform/*_win32.cpp)
  if(NOT sources)
    message(FATAL_ERROR "${program}: no Win32 files under ${ARG_SOURCE_DIR}/platform")
  endif()
  foreach(source IN LISTS sources)
    cmake_path(GET source STEM stem)
    set(test ${program}.win32_compiles.${stem})
    if(SUITE_MINGW_CXX)
      add_test(NAME ${test}
        COMMAND ${SUITE_MINGW_CXX} -std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Werror
                -I${ARG_SOURCE_DIR} ${source})
    else()
      add_test(NAME ${test} COMMAND ${CMAKE_COMMAND} -E false)
      set_tests_properties(${test} PROPERTIES DISABLED TRUE)
    endif()
    set_tests_properties(${test} PROPERTIES LABELS "${program};platform;win32")
  endforeach()
endfunction()
