#pragma once
#include "db/CDatabase.h"
#include "settings/Settings.h"

#include <string>

// Another session that holds a lock on a table, in an open transaction, for its lifetime:
// one that blocks every other use of the table, or with `writes` one that lets readers (a
// run's snapshot) through and blocks every change, as a program writing to the table does,
// or with `share` one that blocks changes as a program does that reads the table in a
// consistent state. How, is the database's row (TestDb().lockEverything, lockChanges,
// lockShare); SQLite has only a write transaction, which blocks every other writer of the
// whole file and lets readers in.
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

// The same lock taken inside the open transaction of `db`.
void LockTable(CDatabase& db, const std::string& table, LockHolder::Blocks blocks);

// Whether some session waits now for a lock on `table` of the database that `settings` name
// (other tests share the server), where the database shows it (TestDb().showsLockWaits;
// SQL Server does not say which table). Elsewhere false.
bool ASessionWaitsForALock(const ConnectionSettings& settings, const std::string& table);

// Waits until some session waits for a lock on `table` and says true (false after a
// minute). Where no session can be seen waiting: false at once.
bool WaitUntilASessionWaitsForALock(const ConnectionSettings& settings, const std::string& table);

// How many sessions hold a run's server lock on the database that `settings` name.
long RunLockHolders(const ConnectionSettings& settings);

// Ends session `id` of that database, as a server that drops a connection does, and waits
// until it is gone (false after a minute).
bool EndSession(const ConnectionSettings& settings, const std::string& id);

// Ends the session that holds a run's server lock on that database and waits until the lock
// is gone. False when no session held it, or it was still held after a minute.
bool EndTheRunLockSession(const ConnectionSettings& settings);
