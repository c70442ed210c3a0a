#include "db/CServerLock.h"

#include "db/CDatabase.h"
#include "db/COdbcConnection.h"
#include "db/CRunningStatement.h"
#include "db/OdbcDiagnostics.h"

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

// What each server that has a lock of runs says to take it, give it back, confirm it and
// take the lock of changes; one row per server.
struct LockStatements {
    OdbcDriverKind kind;
    std::string take;         // answers 0 or 1 when granted, -1 when another session holds it
    std::string giveBack;
    std::string confirm;      // answers `heldAnswer` while this session holds the lock
    std::string heldAnswer;
    std::string lockChanges;  // inside a transaction: waits for the lock of changes, fails unless granted
};

std::string Key(std::int64_t key) { return std::to_string(key); }

// pg_locks shows a 64-bit key as its high half (classid), its low half (objid) and objsubid 1.
std::string PostgresLockRow(std::int64_t key)
{
    const auto bits = static_cast<std::uint64_t>(key);
    return "locktype = 'advisory' AND classid = " + std::to_string(bits >> 32) +
           " AND objid = " + std::to_string(bits & 0xffffffffULL) + " AND objsubid = 1";
}

LockStatements PostgresStatements()
{
    const std::string key = Key(CServerLock::kAdvisoryKey);
    return {OdbcDriverKind::psqlodbc,
            "SELECT CASE WHEN pg_try_advisory_lock(" + key + ") THEN 0 ELSE -1 END",
            "SELECT pg_advisory_unlock(" + key + ")",
            "SELECT COUNT(*) FROM pg_locks WHERE " + PostgresLockRow(CServerLock::kAdvisoryKey) +
                " AND pid = pg_backend_pid() AND granted",
            "1",
            "SELECT pg_advisory_xact_lock(" + Key(CServerLock::kChangesKey) + ")"};
}

// sp_getapplock answers 0 or 1 when granted and -1 when another session holds the lock
// (no waiting: @LockTimeout = 0); below -1 it failed. NOCOUNT keeps the answer the first
// result with columns. A lock owned by the transaction needs one open: with autocommit off
// the server opens it only at the first statement that reads or writes a table.
LockStatements SqlServerStatements()
{
    const std::string name = CServerLock::kName;
    return {OdbcDriverKind::freetds,
            "SET NOCOUNT ON; DECLARE @result int; EXEC @result = sp_getapplock @Resource = N'" + name +
                "', @LockMode = 'Exclusive', @LockOwner = 'Session', @LockTimeout = 0; SELECT @result",
            "EXEC sp_releaseapplock @Resource = N'" + name + "', @LockOwner = 'Session'",
            "SELECT APPLOCK_MODE('public', N'" + name + "', 'Session')",
            "Exclusive",
            std::string("SET NOCOUNT ON; IF @@TRANCOUNT = 0 BEGIN TRANSACTION; DECLARE @result int; "
                        "EXEC @result = sp_getapplock @Resource = N'") +
                CServerLock::kChangesName +
                "', @LockMode = 'Exclusive', @LockOwner = 'Transaction'; "
                "IF @result < 0 RAISERROR('the lock of changes was not granted', 16, 1)"};
}

// The row of the server behind `kind`, or null when it has no lock of runs.
const LockStatements* StatementsFor(OdbcDriverKind kind)
{
    static const LockStatements rows[] = {PostgresStatements(), SqlServerStatements()};
    for (const LockStatements& row : rows) {
        if (row.kind == kind)
            return &row;
    }
    return nullptr;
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

    // Listed like every statement, so that Ctrl-C and the time bound reach it too.
    const CRunningStatement running(connection, statement.get(), sql);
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

// The state of the error that says the lock was lost; no driver gives it.
constexpr const char* kLostState = "KBL01";

}  // namespace

const std::int64_t CServerLock::kAdvisoryKey = Fnv1a64(CServerLock::kName);
const std::int64_t CServerLock::kChangesKey = Fnv1a64(CServerLock::kChangesName);

CServerLock::CServerLock() = default;

CServerLock::~CServerLock() { Unlock(); }

CServerLock::Result CServerLock::TryLock(const std::string& connect, int loginTimeout)
{
    Unlock();
    // The lock statements never wait for the lock, so the login's time bounds them too.
    auto connection = std::make_unique<COdbcConnection>(connect, loginTimeout, loginTimeout);
    const LockStatements* statements = StatementsFor(connection->driverKind());
    if (statements == nullptr)
        return unsupported;
    const std::string answer = FirstValue(*connection, statements->take);
    if (answer == "0" || answer == "1") {
        m_connection = std::move(connection);
        return held;
    }
    if (answer == "-1")
        return busy;
    throw LayerError("the server refused its lock (" + answer + "): " + statements->take, "HY000",
                     connection->StatementContext(statements->take));
}

void CServerLock::Unlock() noexcept
{
    if (!m_connection)
        return;
    // Given back by name first: a driver manager that pools connections would keep the
    // session, and with it the lock, open after the disconnect.
    try {
        m_connection->Execute(StatementsFor(m_connection->driverKind())->giveBack);
    } catch (...) {
        // The disconnect below releases it all the same.
    }
    m_connection.reset();
}

void CServerLock::LockChanges(CDatabase& work) const
{
    if (m_connection)
        work.ExecuteSQL(StatementsFor(m_connection->driverKind())->lockChanges);
}

void CServerLock::Confirm() const
{
    if (!m_connection)
        return;
    const LockStatements& statements = *StatementsFor(m_connection->driverKind());
    const auto lost = [&](const std::string& why) {
        return LayerError(std::string("this run no longer holds its lock on the server (") + kName + "): " + why,
                          kLostState, m_connection->StatementContext(statements.confirm));
    };
    std::string answer;
    try {
        answer = FirstValue(*m_connection, statements.confirm);
    } catch (const CDBException& e) {
        // Ctrl-C stops the run as it stops any statement; anything else means the server
        // dropped the connection, and the lock with it.
        if (StatementWasCancelled(e))
            throw;
        throw lost(e.m_strError);
    }
    if (answer != statements.heldAnswer)
        throw lost("the server no longer counts it as this session's");
}

bool RunLockWasLost(const CDBException& e)
{
    return e.m_strStateNativeOrigin.find(std::string("State:") + kLostState + ",") != std::string::npos;
}
