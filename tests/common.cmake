# The tests' own helpers that other tests are built on.
kobalin_add_test(NAME common_tests DATABASES none SOURCES common/ChildProcessTest.cpp)
