# Every layer builds after cmake/LayerOrder.cmake has passed over the sources, again whenever one
# changes: an include against the layer order is a build error, not a reviewer's catch.
set(layer_folders support db settings seed migrate snapshot jobs cli gui app)
list(TRANSFORM layer_folders PREPEND ${PROJECT_SOURCE_DIR}/)
list(TRANSFORM layer_folders APPEND /*.h OUTPUT_VARIABLE layer_headers)
list(TRANSFORM layer_folders APPEND /*.cpp OUTPUT_VARIABLE layer_sources)
file(GLOB_RECURSE layer_files CONFIGURE_DEPENDS ${layer_headers} ${layer_sources})
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/layer-order.stamp
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/LayerOrder.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/layer-order.stamp
  DEPENDS ${PROJECT_SOURCE_DIR}/cmake/LayerOrder.cmake ${layer_files}
  COMMENT "Checking the layer order of the includes" VERBATIM)
add_custom_target(kobalin_layer_order DEPENDS ${CMAKE_BINARY_DIR}/layer-order.stamp)
add_dependencies(kobalin_support kobalin_layer_order)
