kobalin_add_test(NAME support_tests DATABASES none SOURCES
  support/TokenizerTest.cpp support/FilesTest.cpp support/FileLockTest.cpp support/DiagnosticsTest.cpp
  support/TextCodecTest.cpp support/ProfileTest.cpp support/MessagesTest.cpp support/JsonWriterTest.cpp
  support/NamedFileTest.cpp support/PrivateFolderTest.cpp
  LIBRARIES nlohmann_json::nlohmann_json)

# Both real programs and a real SIGQUIT: no core dump holds the password.
kobalin_add_test(NAME core_dump_tests DATABASES none SOURCES support/CoreDumpTest.cpp LIBRARIES util)
target_compile_definitions(core_dump_tests PRIVATE KOBALIN_CLI="$<TARGET_FILE:kobalin-cli>")
add_dependencies(core_dump_tests kobalin-cli)
if(TARGET kobalin)
  target_compile_definitions(core_dump_tests PRIVATE KOBALIN_DESKTOP_PROGRAM="$<TARGET_FILE:kobalin>")
  add_dependencies(core_dump_tests kobalin)
endif()
