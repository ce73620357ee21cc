# Checks over the source tree that run with the tests: the format of the C++ files and
# the co_await temporaries GCC 12 destroys twice (with the check's own sample). The
# cross build leaves them to the native one.
if(CMAKE_CROSSCOMPILING)
  return()
endif()
find_package(Python3 3.9 REQUIRED COMPONENTS Interpreter)

add_test(NAME format_check COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/format --check)
set_tests_properties(format_check PROPERTIES LABELS "checks;style")

add_test(NAME coroutine_temporaries_check COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check-coroutines)
add_test(NAME coroutine_temporaries_check_self_test
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check-coroutines --self-test)
set_tests_properties(coroutine_temporaries_check coroutine_temporaries_check_self_test PROPERTIES
  LABELS "checks;coroutines")

add_test(NAME narrow_paths_check COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check-narrow-paths)
add_test(NAME narrow_paths_check_self_test
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check-narrow-paths --self-test)
set_tests_properties(narrow_paths_check narrow_paths_check_self_test PROPERTIES LABELS "checks;paths")

# The Windows libraries' recipe stamps and cache restore, on prefixes of markers alone.
add_test(NAME windows_deps_recipes_check COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/tests/windows-deps-recipes.sh)
set_tests_properties(windows_deps_recipes_check PROPERTIES LABELS "checks;windows-deps")
