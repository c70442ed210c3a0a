/*
 * Takes table locks from a second session and watches or ends sessions that hold or wait for
 * locks. The SQL and the lock functions come from the TestDb() row, so the code here is the same
 * for each database. A LockHolder keeps its lock through an open transaction, while the waiting
 * functions poll every 20 ms against a deadline of one minute.
 */
#include "common/LockHolder.h"

#include "common/TestDatabase.h"

#include <chrono>
#include <string>
#include <thread>

// The lock belongs to the transaction of `db`, which must be open already, and goes when that
// ends.
void LockTable(CDatabase& db, const std::string& table, LockHolder::Blocks blocks)
{
    const TestDbRow& row = TestDb();
    switch (blocks) {
    case LockHolder::everything:
        return row.lockEverything(db, table);
    case LockHolder::writes:
        return row.lockChanges(db, table);
    case LockHolder::share:
        // A database without a share lock of its own leaves lockShare null and gets the lock
        // against changes instead.
        return (row.lockShare != nullptr ? row.lockShare : row.lockChanges)(db, table);
    }
}

LockHolder::LockHolder(const ConnectionSettings& settings, const std::string& table, Blocks blocks)
{
    m_db.OpenEx(ServerConnectString(settings));
    m_db.BeginTrans();
    LockTable(m_db, table, blocks);
}

LockHolder::~LockHolder() { m_db.Rollback(); }

bool ASessionWaitsForALock(const ConnectionSettings& settings, const std::string& table)
{
    // Where waits are not shown, the query is not run at all.
    return TestDb().showsLockWaits && !WatchRows(settings, SqlFor(TestDb().lockWaits, {{"table", table}})).empty();
}

long RunLockHolders(const ConnectionSettings& settings)
{
    // The query must return a row; a null in it counts as 0 holders.
    return std::stol(QueryRows(settings, TestDb().runLockHolders)[0][0].value_or("0"));
}

bool EndSession(const ConnectionSettings& settings, const std::string& id)
{
    CDatabase watcher;
    watcher.OpenEx(ServerConnectString(TestDb().watcher(settings)));
    watcher.ExecuteSQL(SqlFor(TestDb().endSession, {{"id", id}}));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // The session may outlast the statement that ends it, so success means that its count has
    // dropped to 0.
    while (std::chrono::steady_clock::now() < deadline) {
        if (WatchCount(settings, SqlFor(TestDb().sessionCount, {{"id", id}})) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool EndTheRunLockSession(const ConnectionSettings& settings)
{
    const auto holder = WatchRows(settings, TestDb().runLockSession);
    // No row, or a null id, means that there is no session to end.
    if (holder.empty() || !holder.front().front())
        return false;
    if (!EndSession(settings, *holder.front().front()))
        return false;
    // The lock gets a deadline of its own after the one in EndSession(), so the call can last
    // about two minutes.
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
    if (!TestDb().showsLockWaits)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ASessionWaitsForALock(settings, table))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}
