#include "db/CDbTransaction.h"

#include "db/CDBException.h"
#include "db/CServerLock.h"

CDbTransaction::CDbTransaction(CDatabase& database, const CServerLock* runLock)
    : m_database(database), m_runLock(runLock)
{
    m_database.BeginTrans();
    if (m_runLock == nullptr)
        return;
    try {
        m_runLock->LockChanges(m_database);
    } catch (...) {
        RollbackQuietly();
        throw;
    }
}

CDbTransaction::~CDbTransaction()
{
    if (m_open)
        RollbackQuietly();
}

void CDbTransaction::RollbackQuietly() noexcept
{
    try {
        m_database.Rollback();
    } catch (const CDBException&) {
        // The connection is closed after this; the server then drops the transaction.
    }
}

void CDbTransaction::Commit()
{
    // Still inside the transaction, which holds the lock of changes: another run that took
    // the lock after this one lost it cannot have changed anything since.
    if (m_runLock != nullptr)
        m_runLock->Confirm();
    m_open = false;
    m_database.CommitTrans();
}
