# The desktop program's dialogs and windows, on Qt's offscreen screen.
if(TARGET kobalin_desktop)
  find_package(Qt6 REQUIRED COMPONENTS Test)

  kobalin_add_test(NAME app_tests DATABASES none
    SOURCES app/AppTestSupport.cpp app/ResourceTest.cpp app/MainDialogTest.cpp app/ConfigDialogTest.cpp
            app/ProgressPopupTest.cpp app/JobThreadTest.cpp app/MessageBoxTest.cpp app/ScreenshotTest.cpp
    LIBRARIES kobalin_desktop Qt6::Test)
  set_property(TEST app_tests.none APPEND PROPERTY ENVIRONMENT QT_QPA_PLATFORM=offscreen)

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
