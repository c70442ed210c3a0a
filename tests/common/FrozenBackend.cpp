/*
 * Stops a PostgreSQL backend with a signal for a bounded time, and finds backends or waits for
 * their end through the server's own views. A frozen backend is continued by a helper thread,
 * either when its time is up or when the object is destroyed. The signals go to a local process
 * id, so the server must run on the same machine.
 */
#include "common/FrozenBackend.h"

#include "common/TestDatabase.h"

#include <signal.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace {

int BackendPid(int pid)
{
    if (pid <= 0)
        throw std::invalid_argument("not a backend's pid");  // kill(-1, ...) would reach every process
    return pid;
}

}  // namespace

// The pid is checked before the thread starts, and m_pid is declared before m_thaw because the
// thread reads it.
FrozenBackend::FrozenBackend(int pid, std::chrono::steady_clock::duration atMost)
    : m_pid(BackendPid(pid)), m_thaw([this, atMost](const std::stop_token& stop) {
          // The predicate is never true, so a spurious wake-up does not end the wait; only a stop
          // request or the time limit does.
          std::mutex mutex;
          std::unique_lock lock(mutex);
          std::condition_variable_any().wait_for(lock, stop, atMost, [] { return false; });
          ::kill(m_pid, SIGCONT);
      })
{
    ::kill(m_pid, SIGSTOP);
}

// Looks once and does not wait. pg_locks covers the whole server, hence the database filter, which
// also leaves out waits for a transaction id, as their database is NULL.
std::optional<int> BackendWaitingForALock(const ConnectionSettings& settings, const std::string& condition)
{
    const auto rows = QueryRows(settings, "SELECT pid FROM pg_locks WHERE NOT granted AND " + condition +
                                              " AND database = (SELECT oid FROM pg_database WHERE datname = "
                                              "current_database())");
    if (rows.empty() || !rows.front().front())
        return std::nullopt;
    return std::atoi(rows.front().front()->c_str());
}

// Asks every 50 ms and returns false if the backend is still listed after a minute.
bool BackendGone(const ConnectionSettings& settings, int pid)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
        if (QueryRows(settings, "SELECT 1 FROM pg_stat_activity WHERE pid = " + std::to_string(pid)).empty())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}
