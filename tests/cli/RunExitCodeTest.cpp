// What a run ends with, by where its jobs stopped: the codes kobalin-cli(1) lists.
#include "cli/JobExitCodes.h"

#include <gtest/gtest.h>

namespace {

// Builds an outcome by hand, with no job run. The restore's stage defaults to none, which fits
// rows where no restore ran or where it succeeded; rows for the restore job pass none for the
// migration instead.
InitDataOutcome Ended(InitDataOutcome::State state, Failure::Stage migration, Failure::Stage restore = Failure::none)
{
    InitDataOutcome outcome;
    outcome.state = state;
    outcome.migration.stage = migration;
    outcome.restore.stage = restore;
    return outcome;
}

// A stage alone does not settle the code, so each row gives job, state and stages together: a
// migration stopped at tableCopy is 3 when init then restored the data, but 4 when the job ended
// there.
TEST(RunExitCode, IsTheCodeOfTheStageTheJobStoppedAt)
{
    using O = InitDataOutcome;
    using F = Failure;
    struct Case {
        const char* what;
        DataJob job;
        InitDataOutcome outcome;
        int code;
    };
    // In these rows 5 goes with a server that could not be opened or settings that are missing or
    // unusable, and 4 with the failures over source, tables, lock or COMMIT. 130 is kept for an
    // interrupted run, and 3 for an init whose restore made up for a failed migration. A new stage
    // needs a row here for every job that can stop at it.
    const Case cases[] = {
        {"init migrated", DataJob::init, Ended(O::migrated, F::none), 0},
        {"init restored instead", DataJob::init, Ended(O::restored, F::tableCopy), 3},
        {"init's restore stopped at a table", DataJob::init, Ended(O::restoreFailed, F::tableCopy, F::tableLoad), 4},
        {"init's restore could not connect", DataJob::init, Ended(O::restoreFailed, F::serverOpen, F::serverOpen), 5},
        {"init's restore lost the run's lock", DataJob::init, Ended(O::restoreStopped, F::noSource, F::lockLost), 4},
        {"init interrupted in the migration", DataJob::init, Ended(O::migrationFailed, F::interrupted), 130},
        // Not going on to the restore is not Ctrl-C: the migration's own failure says the code.
        {"init after a refused table, no restore", DataJob::init, Ended(O::migrationFailed, F::tableCopy), 4},
        {"init after no server, no restore", DataJob::init, Ended(O::migrationFailed, F::serverOpen), 5},
        {"init stopped at the migration's COMMIT", DataJob::init, Ended(O::migrationStopped, F::stopped), 4},
        {"migrate done", DataJob::migrate, Ended(O::migrated, F::none), 0},
        {"migrate: a table refused", DataJob::migrate, Ended(O::migrationFailed, F::tableCopy), 4},
        {"migrate: no server", DataJob::migrate, Ended(O::migrationFailed, F::serverOpen), 5},
        {"migrate: system.cfg unusable", DataJob::migrate, Ended(O::migrationFailed, F::badSettings), 5},
        {"migrate: system.cfg missing", DataJob::migrate, Ended(O::migrationFailed, F::noSettings), 5},
        {"migrate: no system.csb", DataJob::migrate, Ended(O::migrationFailed, F::noSource), 4},
        {"migrate: system.csb changed", DataJob::migrate, Ended(O::migrationFailed, F::sourceChanged), 4},
        {"migrate: a record of system.csb unreadable", DataJob::migrate, Ended(O::migrationStopped, F::sourceRead), 4},
        {"migrate: the run's lock lost", DataJob::migrate, Ended(O::migrationStopped, F::lockLost), 4},
        {"restore done", DataJob::restore, Ended(O::restored, F::none), 0},
        {"restore: system.cfg missing", DataJob::restore, Ended(O::restoreFailed, F::none, F::noSettings), 5},
        {"restore: a table refused", DataJob::restore, Ended(O::restoreFailed, F::none, F::tableLoad), 4},
        {"restore: a COMMIT refused", DataJob::restore, Ended(O::restoreStopped, F::none, F::stopped), 4},
    };
    // EXPECT rather than ASSERT lets the loop go on after a wrong row, and `what` tells which row
    // it was.
    for (const Case& c : cases)
        EXPECT_EQ(RunExitCode(c.job, c.outcome), c.code) << c.what;
}

}  // namespace
