kobalin_add_test(NAME foundation_tests DATABASES none SOURCES
  foundation/TokenizerTest.cpp foundation/FilesTest.cpp foundation/DiagnosticsTest.cpp
  foundation/TextCodecTest.cpp foundation/ProfileTest.cpp)
