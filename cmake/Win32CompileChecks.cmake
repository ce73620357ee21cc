# The Win32 twins of platform/ are not built here: the tests run their POSIX twins. The
# Windows build (the windows-mingw preset) compiles and links every one of them; where it
# is not made (its libraries are missing), each one must at least compile on its own with
# the Windows cross compiler, so that none can rot unseen.
include_guard(GLOBAL)

option(SUITE_WINDOWS_FULL_BUILD
  "The Windows build of all three programs is made beside this one (it compiles every Win32 file)" OFF)

# suite_add_win32_compile_checks(<program> SOURCE_DIR <folder>)
# One check per Win32 file of <program> (<folder>/platform/*_win.cpp and *_win32.cpp),
# labelled <program>, platform and win32. Without MinGW-w64 the checks are listed as disabled;
# beside the full Windows build there are none.
function(suite_add_win32_compile_checks program)
  if(SUITE_WINDOWS_FULL_BUILD)
    return()
  endif()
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
                -I${ARG_SOURCE_DIR} -I${PROJECT_SOURCE_DIR}/common/include ${source})
    else()
      add_test(NAME ${test} COMMAND ${CMAKE_COMMAND} -E false)
      set_tests_properties(${test} PROPERTIES DISABLED TRUE)
    endif()
    set_tests_properties(${test} PROPERTIES LABELS "${program};platform;win32")
  endforeach()
endfunction()

# suite_windows_program(<target> RESOURCES <file.rc> MANIFEST <file.manifest>
#                       EXECUTION_LEVEL <requireAdministrator|asInvoker>)
# The Windows resources of a desktop program: the resource script (the application manifest
# and the icon) is compiled into it by the Windows build. Here the manifest is read and, where
# the full Windows build is not made, the script is compiled with the MinGW-w64 resource
# compiler, so that neither can rot unseen; and the program must be a Windows GUI program
# (WIN32), or a console window would open beside it and closing that would end it.
function(suite_windows_program target)
  cmake_parse_arguments(ARG "" "RESOURCES;MANIFEST;EXECUTION_LEVEL" "" ${ARGN})
  cmake_path(ABSOLUTE_PATH ARG_RESOURCES BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
  cmake_path(ABSOLUTE_PATH ARG_MANIFEST BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
  if(WIN32)
    target_sources(${target} PRIVATE ${ARG_RESOURCES})
  endif()
  if(NOT SUITE_BUILD_TESTS OR CMAKE_CROSSCOMPILING)
    return()
  endif()
  find_package(Python3 3.9 REQUIRED COMPONENTS Interpreter)
  add_test(NAME ${target}.windows_manifest
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check-windows-manifest
            ${ARG_MANIFEST} ${ARG_EXECUTION_LEVEL})
  add_test(NAME ${target}.windows_gui_program
    COMMAND ${CMAKE_COMMAND} -E $<IF:$<BOOL:$<TARGET_PROPERTY:${target},WIN32_EXECUTABLE>>,true,false>)
  set_tests_properties(${target}.windows_manifest ${target}.windows_gui_program PROPERTIES
    LABELS "${target};win32")
  if(SUITE_WINDOWS_FULL_BUILD)
    return()
  endif()
  find_program(SUITE_MINGW_WINDRES x86_64-w64-mingw32-windres)
  set(test ${target}.win32_compiles.resources)
  if(SUITE_MINGW_WINDRES)
    add_test(NAME ${test}
      COMMAND ${SUITE_MINGW_WINDRES} -i ${ARG_RESOURCES} -o ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.o)
  else()
    add_test(NAME ${test} COMMAND ${CMAKE_COMMAND} -E false)
    set_tests_properties(${test} PROPERTIES DISABLED TRUE)
  endif()
  set_tests_properties(${test} PROPERTIES LABELS "${target};platform;win32")
endfunction()
