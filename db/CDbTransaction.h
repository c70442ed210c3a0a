#pragma once
#include "db/CDatabase.h"

class CServerLock;

// A transaction on a connection that is rolled back unless it was committed: every way out
// of the work it guards, a failure, an early return or an exception, ends it cleanly.
//
// A transaction of a run that holds a server lock (CServerLock) takes the run's lock of
// changes before anything else and commits only while the run's lock is still held, so no
// transaction of a run that lost its lock can commit beside another run's.
class CDbTransaction {
public:
    // Begins the transaction; with `runLock`, takes its lock of changes at once (waiting
    // within the statement time limit). Throws CDBException, with nothing begun, when that fails.
    explicit CDbTransaction(CDatabase& database, const CServerLock* runLock = nullptr);
    // Rolls back when not committed; a failing rollback is left to closing the connection.
    ~CDbTransaction();
    CDbTransaction(const CDbTransaction&) = delete;
    CDbTransaction& operator=(const CDbTransaction&) = delete;

    // Commits; throws CDBException when the database refuses (then nothing is kept), or, with
    // `runLock`, when the run no longer holds it (RunLockWasLost; the transaction stays open
    // and is rolled back when this object goes).
    void Commit();

private:
    void RollbackQuietly() noexcept;

    CDatabase& m_database;
    const CServerLock* m_runLock;
    bool m_open = true;
};
