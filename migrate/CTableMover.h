#pragma once
#include "db/CDatabase.h"
#include "support/CFieldArray.h"

#include <string>

class CStatementBatch;

// Copies the rows of one table from a source connection to a target connection: one SELECT
// on the source, one INSERT per record on the target. The source is read on a thread of
// its own while the target is written, and the INSERTs of a transaction go several to a
// round trip where the driver allows. The owner opens the connections, runs the
// transaction and points the mover at one table after another.
class CTableMover {
public:
    CTableMover() = default;
    virtual ~CTableMover() = default;
    CTableMover(const CTableMover&) = delete;
    CTableMover& operator=(const CTableMover&) = delete;

    // 1 when every row was copied, -1 after a database error it reported. A database error
    // while moving to the next record of the source is not this table's: it is thrown.
    int Move();

    CDatabase m_source;
    CDatabase m_target;
    std::string m_table;
    CFieldArray m_columns;
    // After a -1, the database's reason for it (no password: statement errors never carry one).
    std::string m_errorText;
    // After a -1, the statement the target refused, when it was one.
    std::string m_failedStatement;
    // Whether a refused statement is written to the log besides the trace.
    bool m_logFailures = true;

private:
    std::string SelectStatement() const;
    template <typename Step>
    bool Write(CStatementBatch& batch, Step step);
};
