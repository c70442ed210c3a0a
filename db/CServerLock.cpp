#include "db/CServerLock.h"

#include "db/COdbcConnection.h"

#include <sqlext.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace {

constexpr std::int64_t Fnv1a64(std::string_view text)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return static_cast<std::int64_t>(hash);
}

std::string PostgresLock()
{
    return "SELECT CASE WHEN pg_try_advisory_lock(" + std::to_string(CServerLock::kAdvisoryKey) +
           ") THEN 0 ELSE -1 END";
}

std::string PostgresUnlock() { return "SELECT pg_advisory_unlock(" + std::to_string(CServerLock::kAdvisoryKey) + ")"; }

// sp_getapplock answers 0 or 1 when granted and -1 when another session holds the lock
// (no waiting: @LockTimeout = 0); below -1 it failed. NOCOUNT keeps the answer the first
// result with columns.
std::string SqlServerLock()
{
    return std::string("SET NOCOUNT ON; DECLARE @result int; EXEC @result = sp_getapplock @Resource = N'") +
           CServerLock::kName +
           "', @LockMode = 'Exclusive', @LockOwner = 'Session', @LockTimeout = 0; SELECT @result";
}

std::string SqlServerUnlock()
{
    return std::string("EXEC sp_releaseapplock @Resource = N'") + CServerLock::kName + "', @LockOwner = 'Session'";
}

// The first value of the first result that has columns, as text.
std::string FirstValue(COdbcConnection& connection, const std::string& sql)
{
    COdbcHandle statement;
    connection.OpenStatement(statement, sql);
    struct Release {
        COdbcConnection& connection;
        COdbcHandle& statement;
        ~Release() { connection.CloseStatement(statement); }
    } release{connection, statement};

    const OdbcErrorContext context = connection.StatementContext(sql);
    std::string text = sql;
    SQLRETURN result =
        SQLExecDirect(statement.get(), reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size()));
    SQLSMALLINT columns = 0;
    while (SQL_SUCCEEDED(result) && SQL_SUCCEEDED(SQLNumResultCols(statement.get(), &columns)) && columns == 0)
        result = SQLMoreResults(statement.get());
    if (result == SQL_NO_DATA)
        throw LayerError("no answer from: " + sql, "HY000", context);
    if (!SQL_SUCCEEDED(result))
        throw OdbcError(result, SQL_HANDLE_STMT, statement.get(), context);
    result = SQLFetch(statement.get());
    if (result == SQL_NO_DATA)
        throw LayerError("no answer from: " + sql, "HY000", context);
    if (!SQL_SUCCEEDED(result))
        throw OdbcError(result, SQL_HANDLE_STMT, statement.get(), context);
    std::array<char, 64> value{};
    SQLLEN length = 0;
    result = SQLGetData(statement.get(), 1, SQL_C_CHAR, value.data(), static_cast<SQLLEN>(value.size()), &length);
    if (!SQL_SUCCEEDED(result))
        throw OdbcError(result, SQL_HANDLE_STMT, statement.get(), context);
    return length > 0 ? std::string(value.data(), std::min<std::size_t>(static_cast<std::size_t>(length), value.size() - 1))
                      : std::string();
}

}  // namespace

const std::int64_t CServerLock::kAdvisoryKey = Fnv1a64(CServerLock::kName);

CServerLock::CServerLock() = default;

CServerLock::~CServerLock() { Unlock(); }

CServerLock::Result CServerLock::TryLock(const std::string& connect, int loginTimeout)
{
    Unlock();
    // The lock statements never wait for the lock, so the login's time bounds them too.
    auto connection = std::make_unique<COdbcConnection>(connect, loginTimeout, loginTimeout);
    std::string sql;
    switch (connection->driverKind()) {
    case OdbcDriverKind::psqlodbc:
        sql = PostgresLock();
        break;
    case OdbcDriverKind::freetds:
        sql = SqlServerLock();
        break;
    default:
        return unsupported;
    }
    const std::string answer = FirstValue(*connection, sql);
    if (answer == "0" || answer == "1") {
        m_connection = std::move(connection);
        return held;
    }
    if (answer == "-1")
        return busy;
    throw LayerError("the server refused its lock (" + answer + "): " + sql, "HY000",
                     connection->StatementContext(sql));
}

void CServerLock::Unlock() noexcept
{
    if (!m_connection)
        return;
    // Given back by name first: a driver manager that pools connections would keep the
    // session, and with it the lock, open after the disconnect.
    try {
        const std::string sql =
            m_connection->driverKind() == OdbcDriverKind::psqlodbc ? PostgresUnlock() : SqlServerUnlock();
        m_connection->Execute(sql);
    } catch (...) {
        // The disconnect below releases it all the same.
    }
    m_connection.reset();
}
