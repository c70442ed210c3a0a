#pragma once
#include <cstdint>
#include <memory>
#include <string>

class COdbcConnection;

// A lock in the database server that a run holds from before its first change to its end,
// on a connection of its own, so that runs from two installations that reach the same
// database never interleave. PostgreSQL: a session advisory lock; SQL Server: a session
// application lock (sp_getapplock). Other servers (SQLite) have none. Closing the
// connection, or the end of the process, releases it.
class CServerLock {
public:
    enum Result { held, busy, unsupported };

    // The name the lock is known by: SQL Server's resource; PostgreSQL's key is its
    // FNV-1a hash (kAdvisoryKey).
    static constexpr const char* kName = "kobalin initialise data";
    static const std::int64_t kAdvisoryKey;

    CServerLock();
    ~CServerLock();
    CServerLock(const CServerLock&) = delete;
    CServerLock& operator=(const CServerLock&) = delete;

    // Connects with `connect` and tries the lock without waiting. `unsupported` closes the
    // connection again. Throws CDBException when the connect or the lock statement fails.
    Result TryLock(const std::string& connect, int loginTimeout);
    // Gives the lock back and closes its connection; harmless when none is held.
    void Unlock() noexcept;
    bool IsHeld() const { return m_connection != nullptr; }

private:
    std::unique_ptr<COdbcConnection> m_connection;
};
