#include "db/CDbTransaction.h"

#include "db/CDBException.h"

CDbTransaction::CDbTransaction(CDatabase& database) : m_database(database) { m_database.BeginTrans(); }

CDbTransaction::~CDbTransaction()
{
    if (!m_open)
        return;
    try {
        m_database.Rollback();
    } catch (const CDBException&) {
        // The connection is closed after this; the server then drops the transaction.
    }
}

void CDbTransaction::Commit()
{
    m_open = false;
    m_database.CommitTrans();
}
