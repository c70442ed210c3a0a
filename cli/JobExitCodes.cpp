/*
 * Maps what a job's run did to the exit code the process ends with. RunExitCode picks the mapping
 * for the job: migrate and restore turn their own result into a code, while init goes on to
 * InitExitCode, which weighs both. A database error outranks the other results.
 */
#include "cli/JobExitCodes.h"
#include "seed/CSeedTable.h"
#include "support/Result.h"

ExitCode RestoreExitCode(int result)
{
    switch (result) {
    case kResultOk:
        return kExitOk;
    case kResultTableFailed:
        return kExitTableFailed;
    default:
        return kExitNoServer;
    }
}

ExitCode MigrateExitCode(MigrateFailure::Stage stage)
{
    return stage == MigrateFailure::serverOpen || stage == MigrateFailure::badSettings ? kExitNoServer
                                                                                       : kExitTableFailed;
}

ExitCode InitExitCode(const InitDataOutcome& outcome)
{
    if (outcome.databaseError)
        return kExitTableFailed;
    // A restore that ran decides alone, and migrateResult is not looked at; its kExitOk becomes
    // kExitRestored, while a failure keeps the restore's code.
    if (outcome.restoreRan) {
        const ExitCode code = RestoreExitCode(outcome.restoreResult);
        return code == kExitOk ? kExitRestored : code;
    }
    return outcome.migrateResult == kResultOk ? kExitOk : kExitInterrupted;
}

ExitCode RunExitCode(DataJob job, const InitDataOutcome& outcome)
{
    if (outcome.databaseError)
        return kExitTableFailed;
    switch (job) {
    case DataJob::migrate:
        return outcome.migrateResult == kResultOk ? kExitOk : MigrateExitCode(outcome.migrateFailure.stage);
    case DataJob::restore:
        return RestoreExitCode(outcome.restoreResult);
    case DataJob::init:
        break;
    }
    return InitExitCode(outcome);
}
