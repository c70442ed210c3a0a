# The desktop program's dialogs and windows, on Qt's offscreen screen.
if(TARGET kobalin_desktop)
  find_package(Qt6 REQUIRED COMPONENTS Test)

  kobalin_add_test(NAME app_tests DATABASES none
    SOURCES app/AppTestSupport.cpp app/ResourceTest.cpp app/MainDialogTest.cpp app/ConfigDialogTest.cpp
            app/ProgressPopupTest.cpp app/JobThreadTest.cpp app/MessageBoxTest.cpp app/ScreenshotTest.cpp
    LIBRARIES kobalin_desktop Qt6::Test)
  set_property(TEST app_tests.none APPEND PROPERTY ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  # The configuration dialog with FreeTDS behind "SQL Server", as installed: what it refuses.
  # unixODBC reads its registration once a process, hence a run of its own.
  add_test(NAME app_tests.freetds COMMAND app_tests --gtest_filter=ConfigDialogTest.RefusesWhatFreetds*)
  get_test_property(app_tests.none ENVIRONMENT app_tests_environment)
  set(app_tests_freetds_work ${CMAKE_BINARY_DIR}/testwork/app_tests.freetds)
  set_tests_properties(app_tests.freetds PROPERTIES TIMEOUT 600 ENVIRONMENT "${app_tests_environment}"
    ENVIRONMENT_MODIFICATION "ODBCINSTINI=set:odbcinst-production.ini;KOBALIN_TEST_WORK=set:${app_tests_freetds_work};\
KOBALIN_LOG=set:${app_tests_freetds_work}/cs.err;KOBALIN_TRACE=set:${app_tests_freetds_work}/trace.txt;\
KOBALIN_PROFILE=set:${app_tests_freetds_work}/kobalin.ini;KOBALIN_SNAPSHOT_DIR=set:${app_tests_freetds_work}/snapshots")

  # The whole command against a database: needs the migration and the restore.
  kobalin_add_test(NAME app_initdata_tests DATABASES postgresql sqlserver sqlite
    SOURCES app/AppTestSupport.cpp app/InitDataCommandTest.cpp
    LIBRARIES kobalin_desktop Qt6::Test)
  set_property(TEST ${KOBALIN_TEST_RUNS} APPEND PROPERTY ENVIRONMENT QT_QPA_PLATFORM=offscreen)

  # Command 1001 from outside: the real program on a private session bus of each run.
  find_program(DBUS_RUN_SESSION dbus-run-session REQUIRED)
  kobalin_add_test(NAME app_bus_tests DATABASES postgresql sqlserver sqlite
    SOURCES app/CommandBusTest.cpp LIBRARIES util
    LAUNCHER ${DBUS_RUN_SESSION} --)
  target_compile_definitions(app_bus_tests PRIVATE KOBALIN_DESKTOP_PROGRAM="$<TARGET_FILE:kobalin>")
  add_dependencies(app_bus_tests kobalin)

  # The command service in the test's own process, on the private session bus of each run.
  kobalin_add_test(NAME app_service_tests DATABASES none
    SOURCES app/AppTestSupport.cpp app/CommandServiceTest.cpp
    LIBRARIES kobalin_desktop Qt6::Test
    LAUNCHER ${DBUS_RUN_SESSION} --)
  set_property(TEST app_service_tests.none APPEND PROPERTY ENVIRONMENT QT_QPA_PLATFORM=offscreen)
endif()
