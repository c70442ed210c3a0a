kobalin_add_test(NAME seed_tests DATABASES none SOURCES
  seed/SeedExtractTest.cpp)
kobalin_add_test(NAME seed_db_tests DATABASES postgresql sqlserver sqlite SOURCES
  seed/SeedLoadTest.cpp seed/SeedRestoreTest.cpp seed/SeedSections.cpp seed/SeedDbSupport.cpp
  seed/RestoreScreen.cpp)
