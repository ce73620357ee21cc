# The Windows build's checks that run under Wine: each run in a Wine prefix (and a Wine
# server) of its own, copied from one template that is filled once per build folder
# (testing/wine/run_in_own_wine_prefix.sh).
include_guard(GLOBAL)

# The Linux build of this checkout, whose stand-ins (the API, the VM manager's daemon) the
# Windows programs talk to on loopback.
set(SUITE_LINUX_BUILD_DIR ${PROJECT_SOURCE_DIR}/build CACHE PATH
  "The Linux build whose stand-ins the Wine checks start")

find_program(SUITE_WINE wine)
find_program(SUITE_XVFB Xvfb)
find_program(SUITE_FLOCK flock)

# suite_add_wine_test(<name> COMMAND <program> [args...] LABELS <labels...> [DISPLAY]
#                     [ENVIRONMENT <NAME=value>...] [TIMEOUT <seconds>])
# A <program> that is a target of this build is started through wine; any other (a script
# that starts Windows programs itself) runs as it is, inside the prefix. DISPLAY gives the
# run an X server of its own (Xvfb). The test carries the `wine` label too; without Wine
# (or Xvfb where a display is asked for) it is listed as disabled.
function(suite_add_wine_test name)
  cmake_parse_arguments(ARG "DISPLAY" "TIMEOUT" "COMMAND;LABELS;ENVIRONMENT" ${ARGN})
  list(POP_FRONT ARG_COMMAND program)
  if(TARGET ${program})
    set(program ${SUITE_WINE} $<TARGET_FILE:${program}>)
  endif()
  set(options)
  set(usable TRUE)
  if(NOT SUITE_WINE OR NOT SUITE_FLOCK)
    set(usable FALSE)
  endif()
  if(ARG_DISPLAY)
    list(APPEND options --display)
    if(NOT SUITE_XVFB)
      set(usable FALSE)
    endif()
  endif()
  add_test(NAME ${name}
    COMMAND ${PROJECT_SOURCE_DIR}/testing/wine/run_in_own_wine_prefix.sh ${options}
            ${CMAKE_BINARY_DIR}/wine/template ${program} ${ARG_COMMAND})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
    LABELS "${ARG_LABELS};wine" TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${ARG_ENVIRONMENT}")
  if(NOT usable)
    set_tests_properties(${name} PROPERTIES DISABLED TRUE)
  endif()
endfunction()
