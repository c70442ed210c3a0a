#include "db/CStatementBatch.h"

#include "db/CDatabase.h"
#include "db/COdbcConnection.h"
#include "db/COdbcStatement.h"
#include "db/OdbcConnectString.h"
#include "support/Format.h"

#include <utility>

namespace {

constexpr const char* kSavepoint = "kobalin_batch";

std::string Savepoint(const std::string& syntax) { return FormatText(syntax.c_str(), kSavepoint); }

// The error of a batch that failed as a whole, naming the batch by its first statement and
// how many came with it: the whole text (up to 256 KB), or the savepoint it waited for, would
// drown or mislead every report that shows it.
CDBException NamedByFirst(CDBException failure, const std::string& text, const std::vector<std::string>& pending)
{
    const std::string shown =
        pending.front() + " and the " + std::to_string(pending.size() - 1) + " statements queued after it";
    for (const std::string& sent : {text, RemovePasswordValues(text)}) {
        if (sent.empty())
            continue;
        for (std::size_t at = failure.m_strError.find(sent); at != std::string::npos;
             at = failure.m_strError.find(sent, at + shown.size()))
            failure.m_strError.replace(at, sent.size(), shown);
    }
    return failure;
}

}  // namespace

CStatementBatch::CStatementBatch(CDatabase& database, std::size_t statementsPerBatch)
    : m_database(database), m_statementsPerBatch(statementsPerBatch)
{
}

const OdbcDriver* CStatementBatch::BatchingDriver() const
{
    const std::shared_ptr<COdbcConnection> connection = m_database.Connection();
    if (!connection || !connection->InTransaction())
        return nullptr;
    const std::size_t most = m_statementsPerBatch != 0 ? m_statementsPerBatch : connection->driver().batches.statements;
    if (most <= 1 || connection->driver().batches.statements <= 1)
        return nullptr;
    return &connection->driver();
}

void CStatementBatch::Add(std::string statement)
{
    const OdbcDriver* driver = BatchingDriver();
    if (driver == nullptr) {
        RunOne(statement);
        return;
    }
    m_batches = &driver->batches;
    m_pendingBytes += statement.size();
    m_pending.push_back(std::move(statement));
    const std::size_t most = m_statementsPerBatch != 0 ? m_statementsPerBatch : m_batches->statements;
    if (m_pending.size() >= most || m_pendingBytes >= m_batches->bytes)
        Flush();
}

void CStatementBatch::Flush()
{
    if (m_pending.empty())
        return;
    const std::vector<std::string> pending = std::exchange(m_pending, {});
    m_pendingBytes = 0;
    if (pending.size() == 1) {
        m_savepointCurrent = false;
        RunOne(pending.front());
    } else {
        RunBatch(pending);
    }
}

void CStatementBatch::RunOne(const std::string& statement)
{
    try {
        m_database.ExecuteSQL(statement);
    } catch (...) {
        m_failed = statement;
        throw;
    }
}

void CStatementBatch::RunBatch(const std::vector<std::string>& pending)
{
    const StatementBatches& batches = *m_batches;
    std::string text = batches.head.empty() ? "" : batches.head + ";\n";
    for (std::size_t i = 0; i < pending.size(); ++i)
        text.append(i == 0 ? "" : ";\n").append(pending[i]);
    // Where the server runs nothing after a failure, the savepoint before the next batch ends
    // this one, so that it stands even when the server refuses the next one's text as a
    // whole (before running any of it).
    if (batches.stopsAtFailure) {
        if (!batches.savepoint.release.empty())
            text += ";\n" + Savepoint(batches.savepoint.release);
        text += ";\n" + Savepoint(batches.savepoint.set);
    }
    if (!m_savepointCurrent) {
        const std::string setSavepoint = Savepoint(batches.savepoint.set);
        try {
            m_database.ExecuteSQL(setSavepoint);
        } catch (const CDBException& e) {
            // Nothing of the batch ran.
            m_failed = pending.front();
            throw NamedByFirst(e, setSavepoint, pending);
        }
    }
    m_savepointCurrent = batches.stopsAtFailure;
    COdbcStatement::Outcomes outcomes;
    try {
        const std::shared_ptr<COdbcConnection> connection = m_database.Connection();
        if (!connection)
            m_database.ExecuteSQL(text);  // fails as any statement on a closed connection does
        outcomes = COdbcStatement(*connection, text).RunEach(pending.size());
    } catch (const CDBException& e) {
        outcomes.failure = e;  // refused before it reached the server
    }
    if (!outcomes.failure)
        return;
    m_savepointCurrent = false;
    const CDBException failure = *outcomes.failure;
    // A statement cancelled or out of time would only wait again if the batch were replayed.
    if (StatementWasCancelled(failure)) {
        m_failed = pending.front();
        throw NamedByFirst(failure, text, pending);
    }
    try {
        m_database.ExecuteSQL(Savepoint(batches.savepoint.undoTo));
    } catch (const CDBException&) {
        FailWithoutReplay(failure, text, pending, outcomes.succeeded, outcomes.counted);
    }
    // One statement at a time from the savepoint: the first that fails is the one the batch
    // stopped at, failing as it does when run alone after the same statements.
    for (const std::string& statement : pending)
        RunOne(statement);
}

// The server ended the transaction with the failure (SQL Server's and Babelfish's errors
// that end a batch and its transaction), or the connection with it: nothing can be replayed,
// and the batch's results tell which statement failed.
void CStatementBatch::FailWithoutReplay(const CDBException& failure, const std::string& text,
                                        const std::vector<std::string>& pending, std::size_t succeeded, bool counted)
{
    if (!counted) {
        // Which of them failed cannot be told: the batch is named, never one of its statements.
        m_failed = pending.front() + " and the " + std::to_string(pending.size() - 1) + " statements queued after it";
        throw NamedByFirst(failure, text, pending);
    }
    if (succeeded > 0 && succeeded < pending.size()) {
        m_failed = pending[succeeded];
        throw failure;
    }
    // The first result failed: the first statement, or the text as a whole before any of it
    // ran, which only a statement the server cannot parse makes it do.
    if (succeeded == 0) {
        const Parsed parsed = ParseAlone(pending);
        if (parsed.unparsable) {
            m_failed = pending[parsed.unparsable->first];
            throw parsed.unparsable->second;
        }
        if (parsed.answered) {
            m_failed = pending.front();
            throw failure;
        }
    }
    m_failed = pending.front();
    throw NamedByFirst(failure, text, pending);
}

CStatementBatch::Parsed CStatementBatch::ParseAlone(const std::vector<std::string>& pending)
{
    Parsed parsed;
    if (m_batches->parseOnlyOn.empty())
        return parsed;
    try {
        m_database.ExecuteSQL(m_batches->parseOnlyOn);
    } catch (const CDBException&) {
        return parsed;
    }
    parsed.answered = true;
    for (std::size_t i = 0; i < pending.size() && !parsed.unparsable; ++i) {
        try {
            m_database.ExecuteSQL(pending[i]);
        } catch (const CDBException& e) {
            if (StatementWasCancelled(e))
                parsed.answered = false;
            else
                parsed.unparsable.emplace(i, e);
            break;
        }
    }
    try {
        m_database.ExecuteSQL(m_batches->parseOnlyOff);
    } catch (const CDBException&) {
        // A connection left only parsing must not be used for anything more.
        m_database.Close();
    }
    return parsed;
}
