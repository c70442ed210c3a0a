#pragma once
#include "db/CDBException.h"
#include "db/CDatabase.h"
#include "db/OdbcDriver.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class COdbcConnection;

// A lock in the database server that a run holds from before its first change to its end,
// on a connection of its own, so that runs from two installations that reach the same
// database never interleave. PostgreSQL: a session advisory lock; SQL Server: a session
// application lock (sp_getapplock). Other servers (SQLite) have none. Closing the
// connection, or the end of the process, releases it.
//
// The server may drop that connection in the middle of a run, and another run may then take
// the lock. So every transaction of the run that changes the tables also takes a second
// lock, the lock of changes, owned by the transaction (LockChanges), and confirms just
// before its COMMIT that this lock is still held (Confirm): two runs' transactions never
// overlap, and a run that lost its lock commits nothing more (docs/odbc.md).
class CServerLock {
public:
    // busy: another session holds it; notGranted: the server answered something else that
    // is no grant; refused: the statement failed on a connection that stays (the server's
    // words in Answer).
    enum Result { held, busy, notGranted, refused, unsupported };

    // The names the locks are known by: SQL Server's resources; PostgreSQL's keys are their
    // FNV-1a hashes.
    static constexpr const char* kName = "kobalin initialise data";
    static constexpr const char* kChangesName = "kobalin initialise data: changes";
    static const std::int64_t kAdvisoryKey;
    static const std::int64_t kChangesKey;

    CServerLock();
    ~CServerLock();
    CServerLock(const CServerLock&) = delete;
    CServerLock& operator=(const CServerLock&) = delete;

    // Connects with `connect` within `loginTimeout` seconds and tries the lock without
    // waiting; each statement on the lock's connection may run `queryTimeout` seconds.
    // Anything but `held` closes the connection again. A server whose driver has no lock
    // (the registered driver tells, before any connect) is `unsupported` and never
    // connected to. Throws CDBException when the connect fails, or the connection fails (or
    // the server does not answer in time) while the lock is asked for; the run is then
    // unreachable (ThrowWhenUnreachable) until the next TryLock.
    Result TryLock(const std::string& connect, int loginTimeout, int queryTimeout = CDatabase::kDefaultQueryTimeout);
    // After TryLock was not granted the lock: the server's answer and what it means
    // ("-999: a parameter validation or other call error"), or, refused, the server's words.
    const std::string& Answer() const { return m_answer; }
    // Gives the lock back and closes its connection; harmless when none is held.
    void Unlock() noexcept;
    // Whether the lock was taken (it may have been lost since: Confirm tells).
    bool IsHeld() const { return m_connection != nullptr; }
    // Called by a job of the run before it connects to the server: after a TryLock that
    // could not reach the server, throws that failure, so that a run without its lock
    // never reaches the tables, even when the server answers again meanwhile.
    void ThrowWhenUnreachable() const;
    // The run found the server unreachable on a connection of its own (a server without a
    // lock is first reached by the snapshot): the jobs' connects fail with `failure` too.
    void NoteUnreachable(const CDBException& failure) { m_unreachable = failure; }

    // On `work`, a connection to the same database inside a transaction that has changed
    // nothing yet: waits (within the statement time limit) for the lock of changes, which
    // the transaction then holds to its end. Does nothing when no lock is held. Throws
    // CDBException, whose text says that it was this wait that failed.
    void LockChanges(CDatabase& work) const;
    // The statement LockChanges sends, for reports; empty when no lock is held.
    std::string LockChangesStatement() const;
    // Confirms on the lock's own connection that it is alive and still holds the lock;
    // does nothing when no lock is held. Throws CDBException, of which RunLockWasLost is
    // true, when it does not, or when the question cannot be answered.
    void Confirm() const;

private:
    Result TryLock(const std::string& connect, int loginTimeout, int queryTimeout,
                   const ServerLockStatements& statements);

    std::unique_ptr<COdbcConnection> m_connection;
    std::string m_answer;
    std::optional<CDBException> m_unreachable;
};

// What `answer` to the statement that takes the lock means on that server: an answer it does
// not document is no grant either.
LockAnswer MeaningOfLockAnswer(const ServerLockStatements& statements, const std::string& answer);

// Whether `e` says that the run's server lock is no longer held (CServerLock::Confirm).
bool RunLockWasLost(const CDBException& e);
