# The database access layer.

# Connection strings, driver registration and settings: no database needed.
kobalin_add_test(NAME db_setup DATABASES none
  SOURCES db/ConnectStringTest.cpp db/DriverSetupTest.cpp)

# One table of cases against every real database: PostgreSQL through psqlODBC, SQL Server
# through FreeTDS, SQLite through the SQLite ODBC driver, and ("none": no server) the Access
# fixture through mdbtools.
kobalin_add_test(NAME db_layer DATABASES postgresql sqlserver sqlite none
  SOURCES db/DatabaseTableTest.cpp db/ServerLockTest.cpp)

# Connect failures: psqlODBC and mdbtools in the PostgreSQL run; FreeTDS (the production
# registration) and mdbtools in the SQL Server run, and in the "none" run without a server.
kobalin_add_test(NAME db_failures DATABASES postgresql sqlserver none
  SOURCES db/ConnectFailureTest.cpp db/SilentListener.cpp)
set_property(TEST db_failures.none APPEND PROPERTY ENVIRONMENT_MODIFICATION
  ODBCINSTINI=set:odbcinst-production.ini)

# An installation directory that carries its own driver registration.
kobalin_add_test(NAME db_install_dir DATABASES none SOURCES db/InstallDirTest.cpp)
set_target_properties(db_install_dir PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/installdir)
configure_file(${PROJECT_SOURCE_DIR}/odbc/odbcinst-sqlite.ini.in ${CMAKE_CURRENT_BINARY_DIR}/installdir/odbcinst.ini @ONLY)
set_property(TEST db_install_dir.none APPEND PROPERTY ENVIRONMENT_MODIFICATION ODBCSYSINI=unset: ODBCINSTINI=unset:)

# Statements several to a round trip where the driver allows, with the outcome of one at a time.
kobalin_add_test(NAME db_batch DATABASES postgresql sqlserver sqlite SOURCES db/StatementBatchTest.cpp)

# A statement blocked by another session's lock: its time limit and its cancellation.
kobalin_add_test(NAME db_timeouts DATABASES postgresql sqlserver sqlite SOURCES db/StatementTimeoutTest.cpp
  db/StallWatchdogTest.cpp)

# What FreeTDS (the production registration) sends a TDS server: a loopback listener
# records the login; no server is needed.
kobalin_add_test(NAME db_tds_login DATABASES none
  SOURCES db/TdsLoginTest.cpp db/TdsLoginListener.cpp db/TdsInstanceBrowser.cpp db/SilentListener.cpp)
set_property(TEST db_tds_login.none APPEND PROPERTY ENVIRONMENT_MODIFICATION
  ODBCINSTINI=set:odbcinst-production.ini)
# What the drivers say, in the operator's locales: psqlODBC against the test server.
kobalin_add_test(NAME db_messages DATABASES postgresql SOURCES db/DriverMessagesTest.cpp)

# Statements several to a round trip and kept rows several to an INSERT on a TDS server
# through FreeTDS (the production registration), where KOBALIN_TEST_TDS_SERVER, _ADMIN_USER
# and _ADMIN_PASSWORD name one; skipped, saying so, elsewhere.
kobalin_add_test(NAME db_tds DATABASES none
  SOURCES db/TdsBatchTest.cpp db/TdsBoundInsertTest.cpp db/TdsCatalogueTest.cpp db/TdsServer.cpp)
set_property(TEST db_tds.none APPEND PROPERTY ENVIRONMENT_MODIFICATION ODBCINSTINI=set:odbcinst-production.ini)
