/*
 * Ends the process when a database call did not come back, after saying what stalled and what that
 * means for the data. EndStalledRun prints the message, removes a half-written snapshot, works out
 * the exit code and records the outcome in a finished snapshot. Message, code and outcome all
 * derive from the one StalledCall, and whether the user had cancelled it weighs more than its kind
 * in choosing the code.
 */
#include "jobs/StalledRun.h"

#include "db/CStallWatchdog.h"
#include "jobs/RunSnapshot.h"
#include "snapshot/SnapshotFormat.h"
#include "support/Diagnostics.h"

#include <unistd.h>

namespace {

// Gives a noun phrase, because WhatStopped continues it with "ran", "was cancelled" or "cannot be
// cancelled".
std::string Subject(const StalledCall& call)
{
    const std::string driver = " (" + call.driver + ")";
    switch (call.kind) {
    case StalledCall::statement:
        return "the statement \"" + call.what + "\"" + driver;
    case StalledCall::catalogue:
        return call.what + driver;
    case StalledCall::describe:
        return "describing the result of \"" + call.what + "\"" + driver;
    case StalledCall::closeStatement:
        return "closing the statement \"" + call.what + "\"" + driver;
    case StalledCall::setting:
        return "setting the connection's " + call.what + driver;
    case StalledCall::autocommit:
        return "returning the connection to autocommit" + driver;
    case StalledCall::commit:
        return "COMMIT" + driver;
    case StalledCall::rollback:
        return "ROLLBACK" + driver;
    case StalledCall::connect:
        return "connecting" + driver;
    case StalledCall::disconnect:
        return "disconnecting" + driver;
    }
    return call.driver;
}

std::string WhatStopped(const StalledCall& call)
{
    const std::string subject = Subject(call);
    const std::string grace = std::to_string(CStallWatchdog::kCancelGrace.count()) + " s";
    // Without a cancel the time limit is what ran out: a COMMIT at 35 s with a limit of 30 reads
    // "COMMIT (driver) ran 35 s, past its time limit of 30 s". After a cancel the grace period is
    // named instead.
    if (!call.afterCancel)
        return "the server stopped answering: " + subject + " ran " + std::to_string(call.runningSeconds) +
               " s, past its " + (call.kind == StalledCall::connect ? "login " : "") + "time limit of " +
               std::to_string(call.limitSeconds) + " s";
    if (call.driverCancels)
        return "interrupted, and the server stopped answering: " + subject + " was cancelled and did not end within " +
               grace;
    return "interrupted: " + subject + " cannot be cancelled and did not end within " + grace;
}

// Each text starts with a space because it follows a full stop in StalledRunMessage; an empty one
// adds nothing.
std::string WhatItMeans(const StalledCall& call)
{
    switch (call.kind) {
    case StalledCall::commit:
        return " Whether its transaction was committed is unknown: the server may still carry out the COMMIT. "
               "Look at the tables (kobalin-cli check) before relying on them.";
    case StalledCall::connect:
        return " Nothing was changed through it.";
    default:
        return call.inTransaction ? " Its transaction was not committed and never will be: the database rolls it back."
                                  : "";
    }
}

}  // namespace

std::string StalledRunMessage(const StalledCall& call)
{
    return WhatStopped(call) + "; gave up on the connection." + WhatItMeans(call);
}

int StalledRunExitCode(const StalledCall& call, int interruptedExitCode)
{
    // Tested first, so an interrupted COMMIT also ends with the caller's code; its message still
    // says that the result is unknown.
    if (call.afterCancel)
        return interruptedExitCode;
    switch (call.kind) {
    case StalledCall::commit:
        return kStalledCommitUnknown;
    case StalledCall::connect:
        return kStalledNoServer;
    default:
        return kStalledDatabaseError;
    }
}

void EndStalledRun(const StalledCall& call, int interruptedExitCode)
{
    // Printed and traced before the snapshot is touched, since that work waits for a lock and
    // writes files.
    const std::string message = StalledRunMessage(call) + "\n";
    // A progress bar may hold the terminal's line: start on a line of its own.
    WriteAll(STDERR_FILENO, ::isatty(STDERR_FILENO) == 1 ? "\n" + message : message);
    ConsoleTrace("%s", message.c_str());
    // No clean-up of a later run has to find it: the run that gave up takes its own.
    AbandonSnapshotBeingWritten();
    const int code = StalledRunExitCode(call, interruptedExitCode);
    // After a COMMIT given up on, the snapshot keeps saying its run did not finish: nobody knows.
    if (call.afterCancel)
        RecordOutcomeOfRunInHand(snapshot_outcome::interrupted);
    else if (code != kStalledCommitUnknown)
        RecordOutcomeOfRunInHand(snapshot_outcome::failed);
    ::_exit(code);
}
