# The k-th statement of the restore and of the migration refused by the server, for every k.
# The sanitizer build, several times slower, tries every fifth and each table's first and last.
kobalin_add_test(NAME jobs_fault_tests DATABASES postgresql sqlserver sqlite
  SOURCES jobs/FaultInjectionTest.cpp seed/RestoreScreen.cpp seed/SeedSections.cpp seed/SeedDbSupport.cpp
          migrate/MigrationInserts.cpp)
if(KOBALIN_SANITIZE)
  target_compile_definitions(jobs_fault_tests PRIVATE KOBALIN_FAULT_EVERY=5)
endif()

# What a run holds to its end: system.cfg as read at its start, and the server's lock.
kobalin_add_test(NAME jobs_lock_tests DATABASES postgresql sqlserver sqlite SOURCES jobs/RunLockTest.cpp)
# The snapshot kept before every run and the undo that puts one back, in this process.
kobalin_add_test(NAME jobs_snapshot_tests DATABASES postgresql sqlserver sqlite
  SOURCES jobs/SnapshotTest.cpp seed/RestoreScreen.cpp)
if(KOBALIN_SANITIZE)
  target_compile_definitions(jobs_snapshot_tests PRIVATE KOBALIN_FAULT_EVERY=5)
endif()
# The restore's and the migration's plans agree with each other and with the built-in data.
kobalin_add_test(NAME jobs_plan_tests DATABASES none SOURCES jobs/PlansTest.cpp)
