#pragma once
#include "common/ChildProcess.h"

#include <optional>
#include <string>

// A session bus of the test's own (dbus-daemon on a socket in `dir`), for calling the
// program as another program of the user would; stopped when the object goes.
class SessionBus {
public:
    explicit SessionBus(const std::string& dir);
    // "unix:path=...", once the daemon listens; empty when it did not start.
    const std::string& Address() const { return m_address; }

    // dbus-send's answer to InitialiseData within `replyLimitMs`: true or false; none when no
    // answer came in time (or something else did).
    std::optional<bool> CallInitialiseData(int replyLimitMs) const;

private:
    ChildProcess m_daemon;
    std::string m_address;
};
