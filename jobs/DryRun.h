#pragma once
#include "jobs/InitData.h"
#include "seed/CSeedRestore.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// One of the tables a run may change, in a dry run: its rows now, the rows the run would
// leave in it, and what the run would do to it.
struct DryRunTable {
    enum Outcome { unchanged, migrated, restored, fails, notReached };
    std::string table;
    std::optional<long> rowsNow;  // none: it could not be counted (no such table, no connection)
    std::optional<long> rowsAfter;
    Outcome outcome = unchanged;
};

// What a run would do, found by running it with every transaction rolled back.
struct DryRunReport {
    DataJob job = DataJob::init;
    InitDataOutcome run;                       // how the run would end; lock: whether the dry run could start
    std::vector<std::string> refusedAtCommit;  // the tables of a transaction whose COMMIT the server would refuse
    std::vector<DryRunTable> tables;           // in the order the run would change them
    SnapshotTaken snapshot;                    // whether the run's snapshot could be kept (failed: the run stops there)
};

// Rehearses `job` on the installation: under the run lock, the run's own statements on the
// server, each transaction checked and counted where the run would commit it and rolled
// back instead. It takes no snapshot, but with `keepSnapshot` it checks first that the run's
// could be kept (ForeseeSnapshot) and rehearses nothing when it could not, as the run would
// change nothing. It shows no box or progress and writes nothing to the log; the trace gets
// the run's traces between two DRYRUN lines. `mayGoOn` is asked before init's restore, as
// the run asks it.
DryRunReport RunDryRun(
    const CInstallation& installation, DataJob job,
    const std::function<bool(const InitDataOutcome&)>& mayGoOn = [](const InitDataOutcome&) { return true; },
    bool keepSnapshot = true);
