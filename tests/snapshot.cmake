# The snapshot store on its own: the checksums it keeps, without a database.
kobalin_add_test(NAME snapshot_digest_tests SOURCES snapshot/RowSetDigestTest.cpp)
