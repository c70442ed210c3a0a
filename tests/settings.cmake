kobalin_add_test(NAME settings_tests DATABASES none SOURCES settings/SettingsTest.cpp settings/InstallationTest.cpp)
find_program(SQLITE3_SHELL sqlite3)
target_compile_definitions(settings_tests PRIVATE SQLITE3_SHELL="${SQLITE3_SHELL}")
