#pragma once
#include "db/StalledCall.h"

#include <chrono>
#include <functional>
#include <thread>

// While it lives, one thread watches every driver call that may wait on the server (the
// calls CRunningStatement lists) and hands `giveUp` the first that runs past its time limit
// by kLimitGrace, or that a CancelStatements() has not ended within kCancelGrace. A server
// that stopped answering (a stopped backend, a silent listener) answers neither its own
// time limit nor a cancel, so only the client can end that wait, by giving up on the
// connection. The database layer neither prints nor ends the process: `giveUp` runs on the
// watchdog thread while another thread is still inside the driver, so it should say what
// it must with async-signal-safe calls and end the process with _exit; should it return,
// the watch goes on with the other calls. One at a time in a process.
class CStallWatchdog {
public:
    static constexpr std::chrono::seconds kLimitGrace{5};
    static constexpr std::chrono::seconds kCancelGrace{2};

    explicit CStallWatchdog(std::function<void(const StalledCall&)> giveUp);
    ~CStallWatchdog();
    CStallWatchdog(const CStallWatchdog&) = delete;
    CStallWatchdog& operator=(const CStallWatchdog&) = delete;

private:
    std::function<void(const StalledCall&)> m_giveUp;
    std::jthread m_thread;  // last: it starts once the action is there
};
