#pragma once
#include <cstddef>
#include <string>
#include <vector>

class CDatabase;
struct OdbcDriver;
struct SavepointSyntax;

// Runs the statements of one transaction several to a round trip where the driver runs a
// multi-statement text in one call and stops at the first statement that fails, and one
// at a time everywhere else (other drivers, autocommit). A batch that fails is undone to
// the savepoint set before it and replayed one statement at a time, so a failure always
// names the first statement that fails, with the database's words for that statement. A
// batch cancelled or out of time is not replayed: its first statement is named instead.
// After a failure the owner rolls the transaction back; statements still queued when the
// batch goes are dropped, so the owner flushes before it commits.
class CStatementBatch {
public:
    static constexpr std::size_t kStatementsPerBatch = 256;
    static constexpr std::size_t kBytesPerBatch = 256 * 1024;

    explicit CStatementBatch(CDatabase& database, std::size_t statementsPerBatch = kStatementsPerBatch);
    CStatementBatch(const CStatementBatch&) = delete;
    CStatementBatch& operator=(const CStatementBatch&) = delete;

    // Runs `statement`, now or with the statements queued after it. Throws CDBException
    // when a statement fails: FailedStatement() names it, and nothing is left queued.
    void Add(std::string statement);
    // Runs every queued statement; throws as Add does. Statements the owner runs on the
    // connection by other means must wait for this.
    void Flush();

    const std::string& FailedStatement() const { return m_failed; }

private:
    // The driver that runs the queued statements several at a time now, or null.
    const OdbcDriver* BatchingDriver() const;
    void RunOne(const std::string& statement);
    void RunBatch(const std::vector<std::string>& pending);

    CDatabase& m_database;
    std::size_t m_statementsPerBatch;
    std::vector<std::string> m_pending;
    std::size_t m_pendingBytes = 0;
    // The savepoint syntax of the driver the queued statements are batched for.
    const SavepointSyntax* m_savepoint = nullptr;
    // Whether the savepoint marks the state right after the last statement run here.
    bool m_savepointCurrent = false;
    std::string m_failed;
};
