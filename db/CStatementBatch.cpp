#include "db/CStatementBatch.h"

#include "db/CDatabase.h"
#include "db/COdbcConnection.h"
#include "db/OdbcConnectString.h"
#include "support/Format.h"

#include <optional>
#include <utility>

namespace {

constexpr const char* kSavepoint = "kobalin_batch";

// The error of a batch that failed as a whole, naming the batch by its first statement and
// how many came with it: the whole text (up to 256 KB) would drown every report that shows it.
CDBException NamedByFirst(CDBException failure, const std::string& text, const std::vector<std::string>& pending)
{
    const std::string shown = pending.front() + " and the " + std::to_string(pending.size() - 1) +
                              " statements queued after it";
    for (const std::string& sent : {text, RemovePasswordValues(text)}) {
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
    if (m_statementsPerBatch <= 1 || !connection || !connection->InTransaction() ||
        !connection->driver().runsStatementBatches)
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
    m_savepoint = &driver->savepoint;
    m_pendingBytes += statement.size();
    m_pending.push_back(std::move(statement));
    if (m_pending.size() >= m_statementsPerBatch || m_pendingBytes >= kBytesPerBatch)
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
    const SavepointSyntax& savepoint = *m_savepoint;
    const std::string setSavepoint = FormatText(savepoint.set.c_str(), kSavepoint);
    std::string text;
    for (const std::string& statement : pending)
        text.append(text.empty() ? "" : ";\n").append(statement);
    // Ends every batch, so that a savepoint stands before the next one even when the server
    // refuses that one's text as a whole (before running any of it).
    text += ";\n" + FormatText(savepoint.release.c_str(), kSavepoint) + ";\n" + setSavepoint;
    std::optional<CDBException> failure;
    try {
        if (!m_savepointCurrent)
            m_database.ExecuteSQL(setSavepoint);
        m_savepointCurrent = true;
        m_database.ExecuteSQL(text);
        return;
    } catch (const CDBException& e) {
        // The server ran the batch up to the statement that failed, or none of it.
        failure = e;
    }
    // A statement cancelled or out of time would only wait again if the batch were replayed.
    if (StatementWasCancelled(*failure)) {
        m_failed = pending.front();
        throw NamedByFirst(*failure, text, pending);
    }
    try {
        m_database.ExecuteSQL(FormatText(savepoint.undoTo.c_str(), kSavepoint));
    } catch (const CDBException&) {
        // Nothing tells which statement failed: the first one not known to be done
        // carries the database's words.
        m_failed = pending.front();
        throw NamedByFirst(*failure, text, pending);
    }
    // One statement at a time from the savepoint: the first that fails is the one the batch
    // stopped at, failing as it does when run alone after the same statements.
    m_savepointCurrent = false;
    for (const std::string& statement : pending)
        RunOne(statement);
}
