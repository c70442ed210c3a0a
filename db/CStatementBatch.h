#pragma once
#include "db/CDBException.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CDatabase;
struct OdbcDriver;
struct StatementBatches;

// Runs the statements of one transaction several to a round trip where the driver runs a
// multi-statement text in one call and reports each statement's outcome (the driver row's
// `batches`), and one at a time everywhere else (other drivers, autocommit). A batch that
// fails is undone to the savepoint set before it and replayed one statement at a time, so a
// failure always names the first statement that fails, with the database's words for that
// statement. Where the server has ended the transaction instead, the batch's own results
// name it. A batch cancelled or out of time is not replayed: its first statement is named
// instead. After a failure the owner rolls the transaction back; statements still queued
// when the batch goes are dropped, so the owner flushes before it commits.
class CStatementBatch {
public:
    // `statementsPerBatch` 0: as many as the driver's row says.
    explicit CStatementBatch(CDatabase& database, std::size_t statementsPerBatch = 0);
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
    // Throws the failure of a batch that the server did not let be undone to its savepoint,
    // after `succeeded` of its statements had succeeded (when `counted`).
    [[noreturn]] void FailWithoutReplay(const CDBException& failure, const std::string& text,
                                        const std::vector<std::string>& pending, std::size_t succeeded, bool counted);
    // What the server says of each of `pending` parsed alone, none of them run, where it can.
    struct Parsed {
        bool answered = false;  // each was parsed until the first it refused, if any
        std::optional<std::pair<std::size_t, CDBException>> unparsable;
    };
    Parsed ParseAlone(const std::vector<std::string>& pending);

    CDatabase& m_database;
    std::size_t m_statementsPerBatch;
    std::vector<std::string> m_pending;
    std::size_t m_pendingBytes = 0;
    // How the driver the queued statements are batched for runs them.
    const StatementBatches* m_batches = nullptr;
    // Whether the savepoint marks the state right after the last statement run here.
    bool m_savepointCurrent = false;
    std::string m_failed;
};
