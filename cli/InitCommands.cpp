#include "cli/CInterruptWatch.h"
#include "cli/CfgReport.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/DryRunReport.h"
#include "cli/ExitCodes.h"
#include "cli/FailureStages.h"
#include "cli/JobExitCodes.h"

#include "jobs/CRunLock.h"
#include "jobs/DryRun.h"
#include "jobs/InitData.h"
#include "jobs/Undo.h"
#include "seed/RestorePlan.h"
#include "support/CDiskObject.h"

#include <algorithm>
#include <iterator>
#include <optional>

namespace {

// The desktop program says nothing when a file is missing; a terminal user is told.
bool Present(const std::string& path, const char* consequence)
{
    if (CDiskObject().FileExists(path) == 1)
        return true;
    PrintErr(path + " does not exist" + consequence + "\n");
    return false;
}

// The database's words on one line: its records are one per line.
std::string OneLine(const std::string& text)
{
    std::string line;
    for (const char c : text)
        line += c == '\n' ? std::string("; ") : c == '\r' ? std::string() : std::string(1, c);
    return line;
}

// Says why a run did not start (its box has been shown); its exit code.
int LockRefused(const CInstallation& installation, const RunLockOutcome& lock, const char* connectFailed)
{
    switch (lock.result) {
    case RunLockOutcome::acquired:
        return kExitOk;
    case RunLockOutcome::busy:
        if (!lock.onServer)
            PrintErr("another initialisation is running in " + installation.Dir() + "; nothing was changed\n");
        else if (lock.serverAnswer.empty())
            PrintErr("another initialisation is running on the same database (from another installation); nothing "
                     "was changed\n");
        else
            PrintErr("another initialisation may be running on the same database: the server did not grant the run's "
                     "lock (it answered " +
                     lock.serverAnswer + "); nothing was changed\n");
        return kExitBusy;
    case RunLockOutcome::cannotLock:
        if (lock.onServer) {
            PrintErr("cannot take the run's lock on the server; nothing was changed: ");
            PrintGbkErr(OneLine(lock.error) + "\n");
        } else {
            PrintErr("cannot lock the installation directory " + installation.Dir() + ": " + lock.error +
                     "; nothing was changed\n");
        }
        return kExitBusy;
    case RunLockOutcome::badSettings:
        PrintErr(CfgProblemLine(installation, lock.cfg, "; nothing was changed") + "\n");
        return kExitNoServer;
    case RunLockOutcome::unreachable:
        PrintErr(std::string(connectFailed) + "cannot connect to the server: ");
        PrintGbkErr(OneLine(lock.error) + "\n");
        return kExitNoServer;
    }
    return kExitBusy;
}

// A run keeping no copy of the data says so once.
void SayWhenSnapshotsAreOff(const SnapshotTaken& taken)
{
    if (taken.status == SnapshotTaken::off)
        PrintErr("snapshots are off ([Snapshots] Keep=0 in the profile): no copy of the current data is kept\n");
}

// Says why a run may not change anything when its copy of the data could not be kept; its
// exit code, or kExitOk when it may go on.
int SnapshotRefused(const SnapshotTaken& taken, const char* connectFailed)
{
    switch (taken.status) {
    case SnapshotTaken::unreachable:
        PrintErr(std::string(connectFailed) + "cannot connect to the server: ");
        PrintGbkErr(OneLine(taken.error) + "\n");
        return kExitNoServer;
    case SnapshotTaken::failed:
        PrintErr("could not keep a copy of the current data; nothing was changed: ");
        if (taken.file) {
            PrintErr(taken.Reason() + "\n");
        } else {
            PrintErr(taken.WhatFailed() + ": ");
            PrintGbkErr(OneLine(taken.error) + "\n");
        }
        return kExitNotKept;
    default:
        return kExitOk;
    }
}

void ReportStoppedRun(bool lockLost)
{
    PrintErr(lockLost ? "the run's lock on the server was lost (its connection to the server ended); its open "
                        "transaction was rolled back and nothing more was started\n"
                      : "the run stopped on a database error; its open transaction was rolled back\n");
}

// What the restore kept when Ctrl-C stopped it at a table: the tables before it each
// committed on their own, that one rolled back, the rest never started.
std::string RestoreKept(const Failure& failure)
{
    const auto at = std::find_if(kRestorePlan.begin(), kRestorePlan.end(),
                                 [&](const RestoreTable& row) { return row.table == failure.table; });
    if (at == kRestorePlan.end())
        return "nothing was restored";
    std::string restored;
    for (auto row = kRestorePlan.begin(); row != at; ++row)
        restored += (restored.empty() ? "" : ", ") + std::string(row->table);
    const auto untouched = std::distance(at + 1, kRestorePlan.end());
    std::string line = (restored.empty() ? std::string("no table restored") : restored + " restored") + "; " +
                       failure.table + " rolled back";
    if (untouched > 0)
        line += "; " + std::to_string(untouched) + (untouched == 1 ? " table" : " tables") + " untouched";
    return line;
}

// What a run that Ctrl-C stopped kept: the migration is one transaction, the restore one per table.
std::string Kept(const InitDataOutcome& outcome)
{
    if (outcome.RestoreRan())
        return RestoreKept(outcome.restore);
    return outcome.state == InitDataOutcome::notStarted ? "nothing was changed" : "nothing was migrated";
}

// A run that Ctrl-C stopped: its running statement was cancelled and its transaction rolled
// back. Said last, in one line, with what was kept.
int Interrupted(const std::string& kept = "nothing was changed")
{
    PrintErr("interrupted: " + kept + "\n");
    return kExitInterrupted;
}

// Says on standard error why the migration did not happen, whoever reads it.
void ReportMigrateFailure(const CInstallation& installation, const Failure& failure)
{
    const FailureStage& stage = StageOf(JobPart::migration, failure.stage);
    if (stage.did == nullptr)
        return;  // nothing failed, or the command says it
    PrintErr("migration failed: " + StageText(stage.did, installation, failure) + (stage.words ? ": " : "\n"));
    if (stage.words)
        PrintGbkErr(OneLine(failure.reason) + "\n");
}

// The run rehearsed under its lock, after the same checks as the run; it ends as the run would.
int DryRun(const CInstallation& installation, DataJob job, const RunOptions& options)
{
    const DryRunReport report = RunDryRun(
        installation, job, [](const InitDataOutcome&) { return !CInterruptWatch::Requested(); }, options.keepSnapshot);
    const bool json = options.json;
    if (report.run.lock.result != RunLockOutcome::acquired)
        return CInterruptWatch::Requested() ? Interrupted() : LockRefused(installation, report.run.lock, "dry run: ");
    if (!report.run.Done() && CInterruptWatch::Requested())
        return Interrupted();
    return json ? PresentDryRunJson(installation, report) : PresentDryRun(installation, report);
}

// Says why a run did not start, when it did not: the run lock was not taken, or its copy of
// the data not kept. Its exit code, or none when the run went on.
std::optional<int> NotStarted(const CInstallation& installation, const InitDataOutcome& outcome,
                              const char* connectFailed)
{
    if (outcome.lock.result != RunLockOutcome::acquired)
        return CInterruptWatch::Requested() ? Interrupted() : LockRefused(installation, outcome.lock, connectFailed);
    if (outcome.snapshot.status == SnapshotTaken::unreachable || outcome.snapshot.status == SnapshotTaken::failed)
        return CInterruptWatch::Requested() ? Interrupted() : SnapshotRefused(outcome.snapshot, connectFailed);
    return std::nullopt;
}

// Only the migration or only the restore: said to be off, a snapshot is said so before the
// job's first message.
InitDataOutcome RunOneJob(const CInstallation& installation, DataJob job, const RunOptions& options)
{
    return RunDataJob(installation, job, [](const InitDataOutcome&) { return true; },
                      {options.keepSnapshot, [] { return CInterruptWatch::Requested(); }, SayWhenSnapshotsAreOff});
}

// A run that did not end well: when Ctrl-C was pressed, it says so and ends with 130.
int UnlessInterrupted(int code, const InitDataOutcome& outcome)
{
    return code != kExitOk && CInterruptWatch::Requested() ? Interrupted(Kept(outcome)) : code;
}

}  // namespace

// Ctrl-C cancels the statement that runs and fails the migration: its one transaction is
// rolled back, so nothing half-done remains. A run that was done when Ctrl-C came stays done.
int RunMigrate(const CInstallation& installation, const RunOptions& options)
{
    if (!Present(installation.CsbPath(), ": nothing to migrate"))
        return kExitTableFailed;
    if (options.dryRun)
        return DryRun(installation, DataJob::migrate, options);
    const InitDataOutcome outcome = RunOneJob(installation, DataJob::migrate, options);
    if (const std::optional<int> refused = NotStarted(installation, outcome, "migration failed: "))
        return *refused;
    if (!outcome.Done() && CInterruptWatch::Requested())
        return Interrupted(Kept(outcome));
    ReportMigrateFailure(installation, outcome.migration);
    if (outcome.Stopped())
        ReportStoppedRun(outcome.LockLost());
    return UnlessInterrupted(RunExitCode(DataJob::migrate, outcome), outcome);
}

// Ctrl-C cancels the statement that runs, which rolls back its table; the tables before it
// stay restored.
int RunRestore(const CInstallation& installation, const RunOptions& options)
{
    if (options.dryRun)
        return DryRun(installation, DataJob::restore, options);
    const InitDataOutcome outcome = RunOneJob(installation, DataJob::restore, options);
    if (const std::optional<int> refused = NotStarted(installation, outcome, "restore failed: "))
        return *refused;
    if (outcome.Stopped())
        ReportStoppedRun(outcome.LockLost());
    return UnlessInterrupted(RunExitCode(DataJob::restore, outcome), outcome);
}

int RunInit(const CInstallation& installation, const RunOptions& options)
{
    if (options.dryRun)
        return DryRun(installation, DataJob::init, options);
    const InitDataOutcome outcome = RunInitData(installation,
                                                [&](const InitDataOutcome& migrated) {
                                                    if (CInterruptWatch::Requested())
                                                        return false;  // the run says it was interrupted
                                                    ReportMigrateFailure(installation, migrated.migration);
                                                    return true;
                                                },
                                                {options.keepSnapshot, [] { return CInterruptWatch::Requested(); }});
    if (const std::optional<int> refused = NotStarted(installation, outcome, "migration failed: "))
        return *refused;
    SayWhenSnapshotsAreOff(outcome.snapshot);
    if (!outcome.Done() && CInterruptWatch::Requested())
        return Interrupted(Kept(outcome));
    if (outcome.Stopped()) {
        if (outcome.state == InitDataOutcome::migrationStopped)
            ReportMigrateFailure(installation, outcome.migration);
        ReportStoppedRun(outcome.LockLost());
    }
    const ExitCode code = RunExitCode(DataJob::init, outcome);
    return code == kExitInterrupted ? Interrupted(Kept(outcome)) : code;
}

// Ctrl-C cancels the statement that runs: the undo's one transaction is rolled back.
int RunUndo(const CInstallation& installation, const std::string& id)
{
    const UndoOutcome outcome = PutBackSnapshot(installation, id, [] { return CInterruptWatch::Requested(); });
    switch (outcome.result) {
    case UndoOutcome::done:
        return kExitOk;
    case UndoOutcome::notStarted:
        return CInterruptWatch::Requested() ? Interrupted() : LockRefused(installation, outcome.lock, "undo failed: ");
    case UndoOutcome::noSnapshot:
        PrintErr((id.empty() ? "no snapshot of the configured database" : "no snapshot " + id) + " in " +
                 CSnapshotFolder().Path() + "; nothing was changed\n");
        return kExitUndoRefused;
    case UndoOutcome::refused:
        PrintErr("undo refused: ");
        PrintGbkErr(outcome.reason + "; nothing was changed\n");
        return kExitUndoRefused;
    case UndoOutcome::unreachable:
        if (CInterruptWatch::Requested())
            return Interrupted("nothing was put back");
        PrintErr("undo failed: cannot connect to the server: ");
        PrintGbkErr(OneLine(outcome.reason) + "\n");
        return kExitNoServer;
    case UndoOutcome::notKept:
        return CInterruptWatch::Requested() ? Interrupted() : SnapshotRefused(outcome.present, "undo failed: ");
    case UndoOutcome::rewritten:
        if (CInterruptWatch::Requested())
            return Interrupted();
        PrintErr("undo refused and rolled back, nothing was changed: ");
        PrintGbkErr(outcome.reason + "\n");
        return kExitUndoRefused;
    case UndoOutcome::failed:
        if (CInterruptWatch::Requested())
            return Interrupted("nothing was put back");
        PrintErr("undo failed and was rolled back, nothing was changed: ");
        PrintGbkErr(OneLine(outcome.reason) + "\n");
        return kExitTableFailed;
    }
    return kExitTableFailed;
}
