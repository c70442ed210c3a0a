#pragma once
#include "jobs/CRunLock.h"
#include "snapshot/CSnapshotFolder.h"
#include "jobs/RunSnapshot.h"

#include <functional>
#include <string>

// What an undo did.
struct UndoOutcome {
    enum Result {
        done,         // the snapshot was put back
        notStarted,   // the run lock or system.cfg stopped it (`lock` says which); nothing changed
        noSnapshot,   // none of this database, or none of that id; nothing changed
        refused,      // the snapshot cannot be put back as it is; nothing changed
        notKept,      // the present could not be kept first (`present` says why); nothing changed
        unreachable,  // the server could not be reached; nothing changed
        failed,       // the undo failed and was rolled back; nothing changed
        rewritten,    // the server kept other values than the snapshot's (`reason` names the table);
                      // rolled back, nothing changed
    };
    Result result = notStarted;
    RunLockOutcome lock;
    SnapshotEntry snapshot;  // the one asked for
    SnapshotTaken present;   // the copy of the present kept before
    std::string reason;      // refused: what does not agree (English); failed, unreachable: the database's words (GBK)
};

// Puts a snapshot back: `id`, or the newest of the database system.cfg names. Under the run
// lock it checks that the folder and the file can be trusted (CSnapshotFolder), the file
// itself (CSnapshotReader::Verify), that it was taken from this server and database (as
// system.cfg names them, and as the server names itself where it can), and that every table
// still has exactly the columns it kept, and refuses with nothing changed when any does not
// agree. Then it keeps a copy of the present (so that the undo itself can be undone) and in
// one transaction empties each table, inserts every kept row with its values bound as
// parameters (CBoundInsert; columns the server computes are left to it), reads every table
// back and compares its rows with the kept ones, and commits; any failure, or a table the
// server keeps otherwise (a trigger that rewrote values), rolls it all back. Boxes and the progress window go
// through the application's interface. `interrupted` tells a failure that an interrupt
// caused, for the outcome the copy of the present records.
UndoOutcome PutBackSnapshot(
    const CInstallation& installation, const std::string& id = {},
    const std::function<bool()>& interrupted = [] { return false; });

// What undo would put back now: the newest snapshot of the database system.cfg names.
std::optional<SnapshotEntry> NewestSnapshot(const CInstallation& installation);

// How a column differs, in English ("" when it does not), for the refusal that names it.
std::string ColumnsDifference(const std::vector<TableColumn>& kept, const std::vector<TableColumn>& now);
