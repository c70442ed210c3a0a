# The tests' own helpers that other tests are built on.
kobalin_add_test(NAME common_tests DATABASES none SOURCES common/ChildProcessTest.cpp)

# Tests and benchmarks start programs through ChildProcess only, and the check refuses each
# other way (it is given one of each in a scratch tree).
add_test(NAME common_one_way_to_start
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/OneWayToStart.cmake)
add_test(NAME common_one_way_to_start_probe
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/start-probe
    -P ${PROJECT_SOURCE_DIR}/tests/layers/ProbeOneWayToStart.cmake)
