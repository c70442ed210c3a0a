/*
 * Carries out database operations by forwarding them to one shared COdbcConnection and taking
 * whatever differs between servers from that connection's driver row. Where the row leaves an
 * entry empty, null or zero, the step is skipped or the answer is empty, and the call still
 * succeeds. The limits and the copy mode are handed over only in OpenEx, so they must be set
 * before it. UseConsistentReads and EndConsistentReads work as a pair through m_isolationBefore.
 */
#include "db/CDatabase.h"

#include "db/COdbcConnection.h"
#include "db/CDBException.h"
#include "db/CRecordset.h"
#include "db/StatementCancel.h"

#include <utility>

namespace {

COdbcConnection& OpenConnection(const std::shared_ptr<COdbcConnection>& connection)
{
    // A held pointer is not enough: after a failed rollback the connection may disconnect itself
    // while m_connection still points to it.
    if (!connection || !connection->IsConnected())
        throw LayerError("the database connection is not open", "08003", {"ODBC", {}, {}});
    return *connection;
}

}  // namespace

CDatabase::CDatabase() = default;

CDatabase::~CDatabase() { Close(); }

void CDatabase::OpenEx(const std::string& connect)
{
    Close();
    // If connecting throws, the assignment never happens and this object stays closed.
    m_connection = std::make_shared<COdbcConnection>(connect, m_loginTimeout, m_queryTimeout, m_exactCopies);
}

bool CDatabase::IsOpen() const { return m_connection && m_connection->IsConnected(); }

std::shared_ptr<COdbcConnection> CDatabase::Connection() const { return IsOpen() ? m_connection : nullptr; }

void CDatabase::Close()
{
    if (m_connection) {
        // Connection() hands out shared owners, so dropping this pointer alone might leave the
        // session open.
        m_connection->Disconnect();
        m_connection.reset();
    }
}

void CDatabase::ExecuteSQL(const std::string& sql) { OpenConnection(m_connection).Execute(sql); }

// False, without an exception, when a transaction is already pending; that one simply goes on.
bool CDatabase::BeginTrans() { return OpenConnection(m_connection).BeginTrans(); }

bool CDatabase::CommitTrans() { return OpenConnection(m_connection).CommitTrans(); }

bool CDatabase::Rollback() { return OpenConnection(m_connection).Rollback(); }

void CDatabase::RunCommitChecks()
{
    COdbcConnection& connection = OpenConnection(m_connection);
    if (const std::string& checks = connection.driver().commitChecks; !checks.empty())
        connection.Execute(checks);
}

void CDatabase::UseConsistentReads(bool restorable)
{
    COdbcConnection& connection = OpenConnection(m_connection);
    const unsigned long level = connection.driver().consistentReadIsolation;
    if (level == 0)
        return;
    // Must be read before the level changes. With 2 in force and 8 in the driver's row, 2 is kept
    // and EndConsistentReads sets it again; without `restorable`, 0 is kept and nothing is put
    // back.
    const unsigned long before = restorable ? connection.Isolation() : 0;
    connection.SetIsolation(level);
    // Stored only once the server took the new level, so a refusal leaves the earlier value
    // untouched.
    m_isolationBefore = before;
}

void CDatabase::EndConsistentReads()
{
    COdbcConnection& connection = OpenConnection(m_connection);
    if (m_isolationBefore != 0)
        connection.SetIsolation(m_isolationBefore);
    // Cleared last: if setting the level throws, the value is still there for another call.
    m_isolationBefore = 0;
}

bool CDatabase::ServesEveryJob() const
{
    const OdbcDriver& driver = OpenConnection(m_connection).driver();
    return !m_exactCopies || (driver.rowByRowReadAttributes.empty() && driver.exactValueStatements.empty());
}

void CDatabase::TakeConnection(CDatabase& other)
{
    Close();
    m_connection = std::move(other.m_connection);
    // The level to put back belongs to the session, so it moves along with the connection.
    m_isolationBefore = std::exchange(other.m_isolationBefore, 0);
}

std::string CDatabase::ConsistentReadIsolation() const
{
    return IsolationName(OpenConnection(m_connection).driver().consistentReadIsolation);
}

std::vector<std::string> CDatabase::FirstColumn(const std::string& query)
{
    CRecordset rs(this);
    rs.Open(query);
    std::vector<std::string> values;
    for (; !rs.IsEOF(); rs.MoveNext()) {
        std::string value;
        rs.GetFieldValue(0, value);
        values.push_back(std::move(value));
    }
    return values;
}

std::vector<std::string> CDatabase::IdentityColumns(const std::string& table)
{
    const auto query = OpenConnection(m_connection).driver().identityColumnsQuery;
    // The row holds a function that builds the query for a table; with none, no statement is run.
    return query == nullptr ? std::vector<std::string>() : FirstColumn(query(table));
}

std::vector<std::string> CDatabase::GeneratedColumns(const std::string& table)
{
    const auto query = OpenConnection(m_connection).driver().generatedColumnsQuery;
    return query == nullptr ? std::vector<std::string>() : FirstColumn(query(table));
}

std::string CDatabase::ServerIdentity()
{
    const std::string& query = OpenConnection(m_connection).driver().serverIdentityQuery;
    if (query.empty())
        return {};
    try {
        CRecordset rs(this);
        rs.Open(query);
        std::string identity;
        // Starts true so that a result without rows gives the same empty answer as a NULL.
        bool isNull = true;
        if (!rs.IsEOF())
            rs.GetFieldValue(0, identity, isNull);
        return isNull ? std::string() : identity;
    } catch (const CDBException&) {
        // A server that keeps its name from this login cannot say it: as one that has none.
        if (StatementsCancelled())
            throw;
        return {};
    }
}

void CDatabase::RaiseIdentityCounter(const std::string& table, const std::string& column)
{
    COdbcConnection& connection = OpenConnection(m_connection);
    // The builder gets the column both plain and quoted.
    if (const auto raise = connection.driver().raiseIdentityCounter; raise != nullptr)
        connection.Execute(raise(table, column, connection.QuoteIdentifier(column)));
}

std::vector<std::string> CDatabase::TableNames() { return OpenConnection(m_connection).TableNames(); }

std::string CDatabase::QuoteIdentifier(const std::string& name) const
{
    return OpenConnection(m_connection).QuoteIdentifier(name);
}

std::string CDatabase::DriverName() const { return OpenConnection(m_connection).driver().label; }
