install(TARGETS kobalin-cli RUNTIME DESTINATION .)
