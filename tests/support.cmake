kobalin_add_test(NAME support_tests DATABASES none SOURCES
  support/TokenizerTest.cpp support/FilesTest.cpp support/FileLockTest.cpp support/DiagnosticsTest.cpp
  support/TextCodecTest.cpp support/ProfileTest.cpp support/MessagesTest.cpp support/JsonWriterTest.cpp
  LIBRARIES nlohmann_json::nlohmann_json)
