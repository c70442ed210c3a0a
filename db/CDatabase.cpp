#include "db/CDatabase.h"

#include "db/COdbcConnection.h"

namespace {

COdbcConnection& OpenConnection(const CDatabase::Impl& impl)
{
    if (!impl.connection || !impl.connection->IsConnected())
        throw LayerError("the database connection is not open", "08003", {"ODBC", {}, {}});
    return *impl.connection;
}

}  // namespace

CDatabase::CDatabase() : m_impl(std::make_unique<Impl>()) {}

CDatabase::~CDatabase() { Close(); }

void CDatabase::OpenEx(const std::string& connect)
{
    Close();
    m_impl->connection = std::make_shared<COdbcConnection>(connect, m_loginTimeout, m_queryTimeout, m_exactCopies);
}

bool CDatabase::IsOpen() const { return m_impl->connection && m_impl->connection->IsConnected(); }

void CDatabase::Close()
{
    if (m_impl->connection) {
        m_impl->connection->Disconnect();
        m_impl->connection.reset();
    }
}

void CDatabase::ExecuteSQL(const std::string& sql) { OpenConnection(*m_impl).Execute(sql); }

bool CDatabase::BeginTrans() { return OpenConnection(*m_impl).BeginTrans(); }

bool CDatabase::CommitTrans() { return OpenConnection(*m_impl).CommitTrans(); }

bool CDatabase::Rollback() { return OpenConnection(*m_impl).Rollback(); }

void CDatabase::RunCommitChecks()
{
    COdbcConnection& connection = OpenConnection(*m_impl);
    if (const char* checks = CommitChecksStatement(connection.driverKind()); checks != nullptr)
        connection.Execute(checks);
}

bool CDatabase::BeginConsistentRead()
{
    COdbcConnection& connection = OpenConnection(*m_impl);
    return connection.BeginTrans(ConsistentReadIsolation(connection.driverKind()));
}

std::vector<std::string> CDatabase::TableNames() { return OpenConnection(*m_impl).TableNames(); }

std::string CDatabase::QuoteIdentifier(const std::string& name) const
{
    return OpenConnection(*m_impl).QuoteIdentifier(name);
}

std::string CDatabase::DriverName() const { return DriverLabel(OpenConnection(*m_impl).driverKind()); }
