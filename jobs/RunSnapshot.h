#pragma once
#include "settings/CInstallation.h"
#include "settings/SettingsWriteFailure.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

class CDatabase;
class CProgressSink;
class CServerLock;

// What keeping a copy of the data before a run came to.
struct SnapshotTaken {
    enum Status {
        taken,        // kept: the run may change the data
        off,          // [Snapshots] Keep=0: none kept; the run goes on
        skipped,      // the run was told to keep none
        noSettings,   // system.cfg cannot name a server: nothing to copy; the jobs say so themselves
        unreachable,  // the server could not be reached (shown in a box unless left to the jobs): nothing may run
        failed,       // the copy could not be kept (shown in a box): nothing may run
    };
    // What was being done on the server when a copy failed there.
    enum class Step {
        earlierChanges,  // the changes of an earlier run that may still commit were waited for
        isolation,       // the isolation level of one consistent read was set
        begin,           // the read's transaction was begun
        tableList,       // the catalogue was asked for the tables
        table,           // a table was read
        end,             // the read was ended
    };
    Status status = skipped;
    std::string id;  // taken: the snapshot's id and file
    std::string path;
    SettingsWriteFailure file;  // failed: why the file could not be written
    Step step = Step::table;    // failed on the server: what failed
    std::string table;          // failed at Step::table: the table that could not be read
    std::string isolation;      // failed at Step::isolation: the level's name (SERIALIZABLE)
    std::string error;          // failed or unreachable: the database's words (GBK)
    bool leftToJobs = false;    // unreachable, not shown: the run's jobs say so (unreachableSaidByJobs)

    bool AllowsRun() const { return status != unreachable && status != failed; }
    // failed on the server: what failed, in English, without the database's words.
    std::string WhatFailed() const;
    // failed: why, in English.
    std::string Reason() const;
};

// What a run asks of its snapshot.
struct SnapshotRequest {
    std::string job;                       // init, migrate, restore or undo
    bool keep = true;                      // false: keep none
    std::vector<std::string> spare;        // snapshots that must stay, whatever [Snapshots] Keep says
    CProgressSink* progress = nullptr;     // the run's window for the messages; none: a window of its own
    const CServerLock* runLock = nullptr;  // the run's server lock, whose lock of changes the read waits for
    bool unreachableSaidByJobs = false;    // an unreachable server is not shown: the run's jobs say so
    // Where the snapshot's connection does for the run's jobs what one of their own would,
    // it is left open here once the snapshot is whole, so that the job need not log in again.
    CDatabase* handOver = nullptr;
};

// Keeps a copy of the restore's tables before a run changes them: every row and every column
// the server has, read in one transaction that sees one state of the database, written as a
// new snapshot (CSnapshotWriter) into the folder (CSnapshotFolder), whose oldest snapshots
// of the database beyond [Snapshots] Keep then go, never the new one nor one of `spare`.
// The caller holds the run lock. A table the server does not have is noted as absent.
// The read begins only once no transaction of an earlier run holds the lock of changes: one
// whose run lost its lock may still be committing, and its rows belong in the copy.
SnapshotTaken TakeSnapshot(const CInstallation& installation, const SnapshotRequest& request);

// What TakeSnapshot would come to now, found without keeping anything (a dry run): `taken`
// when it could be kept, `failed` (with its box) when every table could not be read or the
// folder could not take a copy of `rows` (each table's rows now); off, noSettings and
// unreachable as there.
SnapshotTaken ForeseeSnapshot(const CInstallation& installation,
                              const std::map<std::string, std::optional<long>>& rows);

// Writes what the run did into its snapshot (snapshot_outcome); nothing when none was kept.
void RecordSnapshotOutcome(const SnapshotTaken& taken, const char* outcome);

// The same for the snapshot of the run in hand, which has not recorded its outcome yet: for
// the watchdog, which ends a stalled run from its own thread while the run cannot return.
void RecordOutcomeOfRunInHand(const char* outcome);

// For the watchdog too: removes the temporary file of a snapshot the run is still writing
// (the server stopped answering during its read); nothing when none is being written.
void AbandonSnapshotBeingWritten();

// Now, as a snapshot records it: 2026-12-16T14:46:39.123Z.
std::string SnapshotTimeNow();
// A snapshot's time in the local time zone: 2026-12-16 22:46:39.
std::string LocalSnapshotTime(const std::string& takenUtc);
// The job that took a snapshot as the boxes name it (GBK).
std::string SnapshotJobText(const std::string& job);
