#pragma once
#include "db/StalledCall.h"

#include <string>

// How a run ends when the database layer gave up on a call that the server did not finish
// (CStallWatchdog): both programs install EndStalledRun as the watchdog's action, each with
// the exit code its own interrupt ends with (kobalin-cli's Ctrl-C 130, the desktop's 0), so
// that an interrupt ends the same whether the wait it cancelled ended or was given up on.

// The exit codes, those of kobalin-cli's table.
inline constexpr int kStalledDatabaseError = 4;   // its transaction rolled back by the server
inline constexpr int kStalledNoServer = 5;        // a connect: nothing was changed through it
inline constexpr int kStalledCommitUnknown = 10;  // a COMMIT: whether it was carried out is unknown
inline constexpr int kStalledInterrupted = 130;   // after Ctrl-C

// One line for standard error and the trace: what stopped answering, that the program gave
// up on the connection, and what that means for the work in hand.
std::string StalledRunMessage(const StalledCall& call);
// After a cancel (the user interrupted): `interruptedExitCode`.
int StalledRunExitCode(const StalledCall& call, int interruptedExitCode);

// Says it on standard error and in the trace, removes a snapshot still being written,
// records in the run's snapshot how it ended (unless a COMMIT's outcome is unknown), and
// ends the process at once with its code. Runs on the watchdog thread while the main
// thread is still inside the driver: nothing is flushed or destroyed, and the
// installation's lock and the server's connections go with the process, so nothing it
// left uncommitted can be committed by anyone.
[[noreturn]] void EndStalledRun(const StalledCall& call, int interruptedExitCode);
