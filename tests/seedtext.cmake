kobalin_add_test(NAME seedtext_tests DATABASES none SOURCES
  seedtext/SeedText.cpp seedtext/SeedTextFormatTest.cpp seedtext/SeedTextContentTest.cpp)
