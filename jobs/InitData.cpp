#include "jobs/InitData.h"

#include "snapshot/SnapshotFormat.h"
#include "seed/CSeedRestore.h"
#include "db/CDBException.h"
#include "db/CDatabase.h"
#include "support/Diagnostics.h"
#include "support/Result.h"

#include <optional>

namespace {

const char* OutcomeWord(const InitDataOutcome& outcome, const RunSnapshotChoice& snapshot)
{
    if (outcome.state == InitDataOutcome::migrated)
        return snapshot_outcome::migrated;
    if (outcome.state == InitDataOutcome::restored)
        return snapshot_outcome::restored;
    return snapshot.interrupted() ? snapshot_outcome::interrupted : snapshot_outcome::failed;
}

}  // namespace

const char* DataJobName(DataJob job)
{
    switch (job) {
    case DataJob::migrate:
        return "migrate";
    case DataJob::restore:
        return "restore";
    case DataJob::init:
        break;
    }
    return "init";
}

InitDataOutcome RunInitData(const CInstallation& installation,
                            const std::function<bool(const InitDataOutcome&)>& mayGoOn,
                            const RunSnapshotChoice& snapshot)
{
    return RunDataJob(installation, DataJob::init, mayGoOn, snapshot);
}

namespace {

// The job's migration and restore, under `lock`. A database error that neither handles ends
// them where they stand and is shown.
void RunJobs(InitDataOutcome& outcome, const CRunLock& lock, DataJob job,
             const std::function<bool(const InitDataOutcome&)>& mayGoOn, CDatabase& handed)
{
    CMigrate migrate(lock.Installation(), &lock.ServerLock());
    migrate.UseConnection(handed);
    std::optional<CSeedRestore> restore;
    try {
        if (job != DataJob::restore) {
            const bool moved = migrate.Move() == kResultOk;
            outcome.state = moved ? InitDataOutcome::migrated : InitDataOutcome::migrationFailed;
            outcome.migration = migrate.Failure();
        }
        const bool restoring = job == DataJob::restore ||
                               (job == DataJob::init && outcome.state != InitDataOutcome::migrated && mayGoOn(outcome));
        if (restoring) {
            if (job == DataJob::init)
                ConsoleTrace("migrate.Move()!=1");
            restore.emplace(lock.Installation(), &lock.ServerLock());
            restore->UseConnection(handed);
            const bool put = restore->Run() == kResultOk;
            outcome.state = put ? InitDataOutcome::restored : InitDataOutcome::restoreFailed;
            outcome.restore = restore->Failure();
        }
    } catch (const CDBException& e) {
        // Closing the connections on the way out has rolled back what was pending.
        outcome.state = restore ? InitDataOutcome::restoreStopped : InitDataOutcome::migrationStopped;
        Failure& stopped = restore ? outcome.restore : outcome.migration;
        stopped = restore ? restore->Failure() : migrate.Failure();
        if (!stopped.Stopped())
            stopped = {Failure::stopped, stopped.table, {}, e.m_strError, {}};
        if (ShowRunStopped(e))
            stopped.stage = Failure::lockLost;
    }
}

}  // namespace

InitDataOutcome RunDataJob(const CInstallation& installation, DataJob job,
                           const std::function<bool(const InitDataOutcome&)>& mayGoOn,
                           const RunSnapshotChoice& snapshot)
{
    InitDataOutcome outcome;
    CRunLock lock(installation);
    outcome.lock = lock.Acquire(CRunLock::UnreachableSaidBy::jobs);
    // The snapshot's connection, where it serves the jobs as well: one login fewer. Closed
    // before the lock is given back.
    CDatabase handed;
    if (outcome.lock.leftToJobs) {
        // The jobs try and fail at their connects with the lock's failure, each saying so in
        // its own words; nothing is read or changed, so no snapshot is needed.
        RunJobs(outcome, lock, job, mayGoOn, handed);
        return outcome;
    }
    if (outcome.lock.result != RunLockOutcome::acquired)
        return outcome;
    outcome.snapshot = TakeSnapshot(lock.Installation(),
                                    {DataJobName(job), snapshot.keep, {}, nullptr, &lock.ServerLock(), true, &handed});
    if (outcome.snapshot.leftToJobs) {
        // A server without a lock is first reached here: its jobs say it as above.
        lock.NoteUnreachable(outcome.snapshot.error);
        RunJobs(outcome, lock, job, mayGoOn, handed);
        return outcome;
    }
    if (!outcome.snapshot.AllowsRun())
        return outcome;
    snapshot.taken(outcome.snapshot);
    RunJobs(outcome, lock, job, mayGoOn, handed);
    handed.Close();
    RecordSnapshotOutcome(outcome.snapshot, OutcomeWord(outcome, snapshot));
    return outcome;
}
