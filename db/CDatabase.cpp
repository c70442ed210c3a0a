#include "db/CDatabase.h"

#include "db/COdbcConnection.h"
#include "db/CRecordset.h"

#include <utility>

namespace {

COdbcConnection& OpenConnection(const std::shared_ptr<COdbcConnection>& connection)
{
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
    m_connection = std::make_shared<COdbcConnection>(connect, m_loginTimeout, m_queryTimeout, m_exactCopies);
}

bool CDatabase::IsOpen() const { return m_connection && m_connection->IsConnected(); }

std::shared_ptr<COdbcConnection> CDatabase::Connection() const { return IsOpen() ? m_connection : nullptr; }

void CDatabase::Close()
{
    if (m_connection) {
        m_connection->Disconnect();
        m_connection.reset();
    }
}

void CDatabase::ExecuteSQL(const std::string& sql) { OpenConnection(m_connection).Execute(sql); }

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
    const unsigned long before = restorable ? connection.Isolation() : 0;
    connection.SetIsolation(level);
    m_isolationBefore = before;
}

void CDatabase::EndConsistentReads()
{
    COdbcConnection& connection = OpenConnection(m_connection);
    if (m_isolationBefore != 0)
        connection.SetIsolation(m_isolationBefore);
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
    m_isolationBefore = std::exchange(other.m_isolationBefore, 0);
}

std::string CDatabase::ConsistentReadIsolation() const
{
    return IsolationName(OpenConnection(m_connection).driver().consistentReadIsolation);
}

std::vector<std::string> CDatabase::IdentityColumns(const std::string& table)
{
    COdbcConnection& connection = OpenConnection(m_connection);
    const auto query = connection.driver().identityColumnsQuery;
    if (query == nullptr)
        return {};
    CRecordset rs(this);
    rs.Open(query(table));
    std::vector<std::string> names;
    for (; !rs.IsEOF(); rs.MoveNext()) {
        std::string name;
        rs.GetFieldValue(0, name);
        names.push_back(std::move(name));
    }
    return names;
}

void CDatabase::RaiseIdentityCounter(const std::string& table, const std::string& column)
{
    COdbcConnection& connection = OpenConnection(m_connection);
    if (const auto raise = connection.driver().raiseIdentityCounter; raise != nullptr)
        connection.Execute(raise(table, column, connection.QuoteIdentifier(column)));
}

std::vector<std::string> CDatabase::TableNames() { return OpenConnection(m_connection).TableNames(); }

std::string CDatabase::QuoteIdentifier(const std::string& name) const
{
    return OpenConnection(m_connection).QuoteIdentifier(name);
}

std::string CDatabase::DriverName() const { return OpenConnection(m_connection).driver().label; }
