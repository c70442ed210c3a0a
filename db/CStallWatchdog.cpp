#include "db/CStallWatchdog.h"

#include "db/CRunningStatement.h"

CStallWatchdog::CStallWatchdog(std::function<void(const StalledCall&)> giveUp)
    : m_giveUp(std::move(giveUp)), m_thread([this](const std::stop_token& stop) {
          while (const std::optional<StalledCall> stalled = WaitForStalledCall(stop, {kLimitGrace, kCancelGrace}))
              m_giveUp(*stalled);
      })
{
}

// The jthread asks its loop to stop and joins it; the wait wakes on the stop request.
CStallWatchdog::~CStallWatchdog() = default;
