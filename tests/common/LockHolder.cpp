#include "common/LockHolder.h"

#include "common/TestDatabase.h"

#include <chrono>
#include <string>
#include <thread>

LockHolder::LockHolder(const ConnectionSettings& settings, const std::string& table, Blocks blocks)
{
    m_db.OpenEx(ServerConnectString(settings));
    m_db.BeginTrans();
    const char* const modes[] = {" IN ACCESS EXCLUSIVE MODE", " IN EXCLUSIVE MODE", " IN SHARE MODE"};
    if (TestDbKind() == "postgresql")
        m_db.ExecuteSQL("LOCK TABLE " + table + modes[blocks]);
    else
        m_db.ExecuteSQL("DELETE FROM " + table + " WHERE 1=0");  // takes the file's write lock
}

LockHolder::~LockHolder() { m_db.Rollback(); }

bool ASessionWaitsForALock(const ConnectionSettings& settings, const std::string& table)
{
    return TestDbKind() == "postgresql" &&
           !QueryRows(settings, "SELECT 1 FROM pg_locks WHERE NOT granted AND relation = '" + table +
                                    "'::regclass AND database = (SELECT oid FROM pg_database WHERE datname = "
                                    "current_database())")
                .empty();
}

namespace {

// The run's server lock as pg_locks shows it (docs/odbc.md), on this database only: other
// tests take the same key in databases of their own.
const char* const kRunLockRows = "FROM pg_locks WHERE locktype='advisory' AND classid=2558022438 AND "
                                 "objid=2075451776 AND objsubid=1 AND granted AND database=(SELECT oid FROM "
                                 "pg_database WHERE datname=current_database())";

}  // namespace

long RunLockHolders(const ConnectionSettings& settings)
{
    return std::stol(QueryRows(settings, std::string("SELECT COUNT(*) ") + kRunLockRows)[0][0].value_or("0"));
}

bool EndTheRunLockSession(const ConnectionSettings& settings)
{
    if (QueryRows(settings, std::string("SELECT pg_terminate_backend(pid) ") + kRunLockRows).empty())
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
        if (RunLockHolders(settings) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool WaitUntilASessionWaitsForALock(const ConnectionSettings& settings, const std::string& table)
{
    if (TestDbKind() != "postgresql")
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ASessionWaitsForALock(settings, table))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}
