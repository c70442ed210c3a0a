#pragma once
#include "db/CDatabase.h"

// A transaction on a connection that is rolled back unless it was committed: every way out
// of the work it guards, a failure, an early return or an exception, ends it cleanly.
class CDbTransaction {
public:
    // Begins the transaction.
    explicit CDbTransaction(CDatabase& database);
    // Rolls back when not committed; a failing rollback is left to closing the connection.
    ~CDbTransaction();
    CDbTransaction(const CDbTransaction&) = delete;
    CDbTransaction& operator=(const CDbTransaction&) = delete;

    // Commits; throws CDBException when the database refuses (then nothing is kept).
    void Commit();

private:
    CDatabase& m_database;
    bool m_open = true;
};
