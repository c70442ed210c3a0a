# The core folders build without Qt: no file there includes a Qt header.
add_test(NAME layers_core_without_qt
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/CoreWithoutQt.cmake)

# Every include keeps to the layer order (the build runs the same check before it compiles), and
# the check refuses an include that runs up or sideways: the probe tree holds one of each.
add_test(NAME layers_include_order
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/LayerOrder.cmake)
add_test(NAME layers_include_order_probe
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -P ${PROJECT_SOURCE_DIR}/tests/layers/ProbeLayerOrder.cmake)
