# The built-in seed data is compiled into the executables as a data block found by
# type "SYSDATA" and id 134. res/sysdata.txt stays the one source; the C++ file is generated.
set(KOBALIN_SYSDATA_FILE ${PROJECT_SOURCE_DIR}/res/sysdata.txt)
set(KOBALIN_SYSDATA_SOURCE ${PROJECT_BINARY_DIR}/generated/EmbeddedSysdata.cpp)
add_custom_command(
  OUTPUT ${KOBALIN_SYSDATA_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${KOBALIN_SYSDATA_FILE} -DOUTPUT=${KOBALIN_SYSDATA_SOURCE}
          -DTYPE=SYSDATA -DID=134 -P ${PROJECT_SOURCE_DIR}/cmake/EmbedResource.cmake
  DEPENDS ${KOBALIN_SYSDATA_FILE} ${PROJECT_SOURCE_DIR}/cmake/EmbedResource.cmake
  COMMENT "Embedding the built-in seed data")
