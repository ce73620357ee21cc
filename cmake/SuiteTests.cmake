# Test registration shared by the programs' test folders.
include_guard(DIRECTORY)
include(GoogleTest)

# suite_test_program(<program> LINK <libraries...>)
# Names what every test program of <program> links: its library, test support, GoogleTest.
function(suite_test_program program)
  cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
  set_property(GLOBAL PROPERTY SUITE_TEST_LINK_${program} ${ARG_LINK})
endfunction()

# suite_add_test(<name> PROGRAM <program> SOURCES <files...> [LABELS <areas...>] [LINK <libraries...>]
#                [SERIAL] [LOCK <resource>])
# One GoogleTest program of <program>; its cases are listed when the tests run (so configure
# stays fast) and run on the offscreen platform. SERIAL cases run with no other test beside
# them: those that pace the test clock against real replies of the stand-ins. LOCK cases run
# with no other test that takes the same resource (a fixed port) beside them.
function(suite_add_test name)
  cmake_parse_arguments(ARG "SERIAL" "PROGRAM;LOCK" "SOURCES;LABELS;LINK" ${ARGN})
  get_property(base GLOBAL PROPERTY SUITE_TEST_LINK_${ARG_PROGRAM})
  if(NOT ARG_PROGRAM OR NOT base)
    message(FATAL_ERROR "suite_add_test(${name}): PROGRAM must name a program given to suite_test_program")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${base} ${ARG_LINK})
  # Discovered tests take one label only (a list would be split into properties), so the
  # areas join the program's name: `ctest -L <program>` and `ctest -L <area>` both match.
  set(label ${ARG_PROGRAM})
  if(ARG_LABELS)
    list(JOIN ARG_LABELS "-" areas)
    string(APPEND label "-${areas}")
  endif()
  set(serial FALSE)
  if(ARG_SERIAL)
    set(serial TRUE)
  endif()
  set(lock "")
  if(ARG_LOCK)
    set(lock RESOURCE_LOCK ${ARG_LOCK})
  endif()
  # Listing a program's cases under the sanitizers on a busy machine takes seconds: the
  # limit only catches a program that hangs.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${label}" ENVIRONMENT "QT_QPA_PLATFORM=offscreen" RUN_SERIAL ${serial}
               FIXTURES_REQUIRED stand_in_processes ${lock})
endfunction()
