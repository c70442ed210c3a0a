kobalin_add_test(NAME seedtext_tests DATABASES none SOURCES
  res/SeedText.cpp res/SeedTextFormatTest.cpp res/SeedTextContentTest.cpp)
