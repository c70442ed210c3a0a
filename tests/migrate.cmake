kobalin_add_test(NAME migrate_text_tests DATABASES none SOURCES
  migrate/SqlBuilderTest.cpp migrate/CsbConnectionTest.cpp migrate/CsbCopyTest.cpp)
kobalin_add_test(NAME migrate_tests DATABASES postgresql sqlserver sqlite SOURCES
  migrate/TableMoverTest.cpp migrate/MigrateTest.cpp migrate/MigrateFailureTest.cpp
  migrate/MigrationInserts.cpp migrate/CsbFixture.cpp)
