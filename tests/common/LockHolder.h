#pragma once
#include "db/CDatabase.h"
#include "settings/Settings.h"

#include <string>

// Another session that holds a lock on a table, in an open transaction, for its lifetime.
// PostgreSQL: LOCK TABLE ... IN ACCESS EXCLUSIVE MODE, which blocks every other use of the
// table, or with `writes` IN EXCLUSIVE MODE, which lets readers (a run's snapshot) through
// and blocks every change, as a program writing to the table does, or with `share` IN SHARE
// MODE, which blocks changes as a program does that reads the table in a consistent state.
// SQLite: a write transaction, which blocks every other writer of the whole file and lets
// readers through.
class LockHolder {
public:
    enum Blocks { everything, writes, share };
    LockHolder(const ConnectionSettings& settings, const std::string& table, Blocks blocks = everything);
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

// PostgreSQL: how many sessions hold a run's server lock on the database that `settings` name.
long RunLockHolders(const ConnectionSettings& settings);

// PostgreSQL: ends the session that holds a run's server lock on that database, as a server
// that drops a connection does, and waits until the lock is gone. False when no session held
// it, or it was still held after a minute.
bool EndTheRunLockSession(const ConnectionSettings& settings);
