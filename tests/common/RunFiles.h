#pragma once
#include "common/TempDir.h"

#include <cstdio>
#include <cstdlib>
#include <string>

// The trace and the log a test's jobs write, at the paths its harness gives (KOBALIN_TRACE,
// KOBALIN_LOG).
inline std::string EnvPath(const char* name) { return std::getenv(name); }
inline std::string TraceText() { return ReadFileBytes(EnvPath("KOBALIN_TRACE")); }
inline std::string LogText() { return ReadFileBytes(EnvPath("KOBALIN_LOG")); }

// Removes both, so that what a run writes is all they hold.
inline void RemoveTraceAndLog()
{
    std::remove(EnvPath("KOBALIN_TRACE").c_str());
    std::remove(EnvPath("KOBALIN_LOG").c_str());
}
