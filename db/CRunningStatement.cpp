#include "db/CRunningStatement.h"

#include "db/COdbcConnection.h"
#include "db/StatementCancel.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

struct Running {
    const COdbcConnection* connection;
    SQLHSTMT statement;
};

// The statements inside a driver call now. The lock is held while SQLCancel runs, so a
// handle is never freed while it is being cancelled.
struct Registry {
    std::mutex mutex;
    std::vector<Running> running;
    bool cancelled = false;
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

void Cancel(const Running& entry)
{
    // SQLite ODBC's SQLCancel does not end a wait for a lock and closes the statement
    // under the running call; mdbtools' does nothing. Their statements end on their own.
    if (CancelsFromAnotherThread(entry.connection->driverKind()))
        SQLCancel(entry.statement);
}

}  // namespace

CRunningStatement::CRunningStatement(const COdbcConnection& connection, SQLHSTMT statement, const std::string& sql)
    : m_connection(connection), m_statement(statement)
{
    Registry& registry = TheRegistry();
    const std::lock_guard lock(registry.mutex);
    if (registry.cancelled)
        throw LayerError("cancelled before it ran: " + sql, "HY008", connection.StatementContext(sql));
    registry.running.push_back({&connection, statement});
}

CRunningStatement::~CRunningStatement()
{
    Registry& registry = TheRegistry();
    const std::lock_guard lock(registry.mutex);
    const auto found = std::find_if(registry.running.begin(), registry.running.end(), [this](const Running& r) {
        return r.connection == &m_connection && r.statement == m_statement;
    });
    if (found != registry.running.end())
        registry.running.erase(found);
}

void CancelStatements()
{
    Registry& registry = TheRegistry();
    const std::lock_guard lock(registry.mutex);
    registry.cancelled = true;
    for (const Running& entry : registry.running)
        Cancel(entry);
}

void ResumeStatements()
{
    Registry& registry = TheRegistry();
    const std::lock_guard lock(registry.mutex);
    registry.cancelled = false;
}
