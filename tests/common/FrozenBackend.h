#pragma once
#include "settings/Settings.h"

#include <chrono>
#include <optional>
#include <string>
#include <thread>

// A PostgreSQL backend stopped with SIGSTOP, as a server that stopped answering: it keeps
// neither its statement_timeout nor a cancel request. It is continued at the latest after
// `atMost` (so that a client waiting on it without a bound of its own ends all the same)
// and, whatever the test's outcome, when the object goes. Stop only a backend of the test's
// own database, never the postmaster: the server is shared with every other test.
class FrozenBackend {
public:
    FrozenBackend(int pid, std::chrono::steady_clock::duration atMost);
    FrozenBackend(const FrozenBackend&) = delete;
    FrozenBackend& operator=(const FrozenBackend&) = delete;

private:
    int m_pid;
    std::jthread m_thaw;  // stopped on destruction, which continues the backend
};

// The pid of a backend of the database `settings` name that waits now for a lock that
// `condition` (on pg_locks) describes.
std::optional<int> BackendWaitingForALock(const ConnectionSettings& settings, const std::string& condition);

// Waits until backend `pid` has ended (a minute at most): what it still had to do is done.
bool BackendGone(const ConnectionSettings& settings, int pid);
