# The demo's roads as tests (scripts/demo-roads): each runs what `scripts/demo` shows after its
# build, on the stand-ins, and fails with the road's name and its last output. They share the
# stand-in API's fixed port, so they run one at a time.
if(CMAKE_CROSSCOMPILING)
  return()
endif()
foreach(road pellisk storage-node pcdn-start node-client kestrovan-gui)
  add_test(NAME demo.${road} COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/demo-roads ${PROJECT_BINARY_DIR} ${road})
  set_tests_properties(demo.${road} PROPERTIES LABELS demo RESOURCE_LOCK demo_api_port TIMEOUT 400
    FIXTURES_REQUIRED stand_in_processes)
endforeach()
