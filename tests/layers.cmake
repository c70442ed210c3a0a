# The core folders build without Qt: no file there includes a Qt header.
add_test(NAME layers_core_without_qt
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/CoreWithoutQt.cmake)
