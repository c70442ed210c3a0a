kobalin_add_test(NAME cli_tests DATABASES postgresql sqlserver sqlite SOURCES cli/CliTest.cpp cli/CliRunner.cpp seed/RestoreScreen.cpp
  LIBRARIES util nlohmann_json::nlohmann_json)
target_compile_definitions(cli_tests PRIVATE KOBALIN_CLI="$<TARGET_FILE:kobalin-cli>")
add_dependencies(cli_tests kobalin-cli)
kobalin_add_test(NAME cli_usage_tests DATABASES none SOURCES cli/CliUsageTest.cpp cli/CliRunner.cpp
  cli/CliCompletionTest.cpp cli/Completion.cpp cli/CliFreetdsValueTest.cpp common/HelpText.cpp db/SilentListener.cpp
  LIBRARIES util nlohmann_json::nlohmann_json)
target_compile_definitions(cli_usage_tests PRIVATE KOBALIN_CLI="$<TARGET_FILE:kobalin-cli>"
  KOBALIN_EXPECTED_VERSION="${PROJECT_VERSION}")
add_dependencies(cli_usage_tests kobalin-cli)
kobalin_add_test(NAME cli_wait_tests DATABASES postgresql sqlserver sqlite SOURCES cli/CliWaitTest.cpp cli/CliStallTest.cpp cli/CliRunner.cpp
  db/SilentListener.cpp
  LIBRARIES util)
target_compile_definitions(cli_wait_tests PRIVATE KOBALIN_CLI="$<TARGET_FILE:kobalin-cli>")
add_dependencies(cli_wait_tests kobalin-cli)
kobalin_add_test(NAME cli_lock_tests DATABASES postgresql sqlserver SOURCES cli/CliLockTest.cpp cli/CliRunner.cpp
  LIBRARIES util)
target_compile_definitions(cli_lock_tests PRIVATE KOBALIN_CLI="$<TARGET_FILE:kobalin-cli>")
add_dependencies(cli_lock_tests kobalin-cli)
kobalin_add_test(NAME cli_dryrun_tests DATABASES postgresql sqlserver sqlite SOURCES cli/CliDryRunTest.cpp cli/CliRunner.cpp
  seed/RestoreScreen.cpp LIBRARIES util nlohmann_json::nlohmann_json)
target_compile_definitions(cli_dryrun_tests PRIVATE KOBALIN_CLI="$<TARGET_FILE:kobalin-cli>")
add_dependencies(cli_dryrun_tests kobalin-cli)
kobalin_add_test(NAME cli_snapshot_tests DATABASES postgresql sqlserver sqlite SOURCES cli/CliSnapshotTest.cpp cli/CliRunner.cpp
  cli/Completion.cpp common/HelpText.cpp
  LIBRARIES util nlohmann_json::nlohmann_json)
target_compile_definitions(cli_snapshot_tests PRIVATE KOBALIN_CLI="$<TARGET_FILE:kobalin-cli>")
add_dependencies(cli_snapshot_tests kobalin-cli)
kobalin_add_test(NAME cli_frozen_tests DATABASES postgresql SOURCES cli/CliFrozenCallTest.cpp cli/CliRunner.cpp
  LIBRARIES util)
target_compile_definitions(cli_frozen_tests PRIVATE KOBALIN_CLI="$<TARGET_FILE:kobalin-cli>")
add_dependencies(cli_frozen_tests kobalin-cli)
kobalin_add_test(NAME cli_locale_tests DATABASES postgresql SOURCES cli/CliLocaleTest.cpp cli/CliRunner.cpp
  LIBRARIES util)
target_compile_definitions(cli_locale_tests PRIVATE KOBALIN_CLI="$<TARGET_FILE:kobalin-cli>")
add_dependencies(cli_locale_tests kobalin-cli)
kobalin_add_test(NAME cli_exit_code_tests DATABASES none SOURCES cli/RunExitCodeTest.cpp
  ${PROJECT_SOURCE_DIR}/cli/JobExitCodes.cpp ${PROJECT_SOURCE_DIR}/cli/FailureStages.cpp
  ${PROJECT_SOURCE_DIR}/cli/CfgReport.cpp ${PROJECT_SOURCE_DIR}/cli/Console.cpp)
