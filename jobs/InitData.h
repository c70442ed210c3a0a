#pragma once
#include "jobs/CRunLock.h"
#include "jobs/RunSnapshot.h"
#include "migrate/CMigrate.h"
#include "support/Result.h"

#include <functional>

// The runs that change the master data: init (the migration, and the restore when it does not
// succeed), or only one of the two.
enum class DataJob { init, migrate, restore };

// The command's name: "init", "migrate" or "restore".
const char* DataJobName(DataJob job);

// What one run of init, migrate or restore did: one of its ends, with what stopped each job.
struct InitDataOutcome {
    enum State {
        notStarted,        // the lock was not taken or the snapshot not kept: nothing ran
        migrated,          // system.csb was copied
        migrationFailed,   // it was not, and no restore followed (migrate; init told not to go on)
        restored,          // the built-in data was put back (restore; init after a failed migration)
        restoreFailed,     // the restore stopped at a step of its own
        migrationStopped,  // a database error neither job handles ended the run in the migration
        restoreStopped,    // ... or in the restore
    };
    State state = notStarted;
    RunLockOutcome lock;     // whether the run could start; when not, nothing ran
    SnapshotTaken snapshot;  // the copy kept first; when it could not be kept, nothing ran
    Failure migration;       // why the migration did not happen, when it ran and did not
    Failure restore;         // why the restore did not, when it ran and did not

    // Whether the run did its job: system.csb migrated, or the built-in data restored.
    bool Done() const { return state == migrated || state == restored; }
    bool RestoreRan() const { return state == restored || state == restoreFailed || state == restoreStopped; }
    // Whether a database error ended the run; the failure of the job it ended in.
    bool Stopped() const { return state == migrationStopped || state == restoreStopped; }
    const Failure& StoppedBy() const { return state == restoreStopped ? restore : migration; }
    // That error: the run's server lock was lost (CServerLock::Confirm).
    bool LockLost() const { return Stopped() && StoppedBy().stage == Failure::lockLost; }
};

// Whether a run keeps a snapshot before its first change, and how it tells that an
// interrupt ended it, for the outcome the snapshot records.
struct RunSnapshotChoice {
    bool keep = true;
    std::function<bool()> interrupted = [] { return false; };
    // Told what became of the snapshot before the run goes on, so that a front end can say so
    // before the run's own messages.
    std::function<void(const SnapshotTaken&)> taken = [](const SnapshotTaken&) {};
};

// The initialise-data command on an installation: the migration from system.csb, and the
// restore of the built-in data when the migration does not succeed, both under one run lock
// (CRunLock), taken before anything else and held to the end, after a snapshot of the
// tables (TakeSnapshot) that records at the end what the run did. Boxes and the progress
// window go through the application's user interface. `mayGoOn` is asked between the two, with what
// the migration did; when it says no, the restore does not start. A database error that
// neither job handles ends the command where it stands and is shown in a box; so does a
// lost server lock, found before a transaction commits, which rolls that transaction back.
InitDataOutcome RunInitData(
    const CInstallation& installation,
    const std::function<bool(const InitDataOutcome&)>& mayGoOn = [](const InitDataOutcome&) { return true; },
    const RunSnapshotChoice& snapshot = {});

// Runs `job` as RunInitData runs init: migrate only the migration (its one transaction),
// restore only the restore; each under the run lock, after a snapshot named after the job.
// `mayGoOn` is asked by init only.
InitDataOutcome RunDataJob(
    const CInstallation& installation, DataJob job,
    const std::function<bool(const InitDataOutcome&)>& mayGoOn = [](const InitDataOutcome&) { return true; },
    const RunSnapshotChoice& snapshot = {});
