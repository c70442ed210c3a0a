#pragma once
#include "db/CDatabase.h"
#include "settings/Settings.h"

#include <string>

// Another session that holds a lock on a table, in an open transaction, for its lifetime.
// PostgreSQL: LOCK TABLE ... IN ACCESS EXCLUSIVE MODE, which blocks every other use of the
// table. SQLite: a write transaction, which blocks every other writer of the whole file.
class LockHolder {
public:
    LockHolder(const ConnectionSettings& settings, const std::string& table);
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

private:
    CDatabase m_db;
};

// PostgreSQL: whether some session waits now for a lock on `table` of the database that
// `settings` name (other tests share the server). Elsewhere false.
bool ASessionWaitsForALock(const ConnectionSettings& settings, const std::string& table);

// PostgreSQL: waits until some session waits for a lock on `table` and says true (false
// after a minute). Elsewhere no session can be seen waiting: false at once.
bool WaitUntilASessionWaitsForALock(const ConnectionSettings& settings, const std::string& table);
