#include "cli/JobExitCodes.h"

#include "cli/FailureStages.h"

ExitCode RunExitCode(DataJob job, const InitDataOutcome& outcome)
{
    switch (outcome.state) {
    case InitDataOutcome::migrated:
        return kExitOk;
    case InitDataOutcome::restored:
        return job == DataJob::init ? kExitRestored : kExitOk;
    case InitDataOutcome::restoreFailed:
    case InitDataOutcome::restoreStopped:
        return StageOf(JobPart::restore, outcome.restore.stage).code;
    case InitDataOutcome::notStarted:
    case InitDataOutcome::migrationFailed:
    case InitDataOutcome::migrationStopped:
        break;
    }
    // init told not to go on after a failed migration ends as the migration does
    return StageOf(JobPart::migration, outcome.migration.stage).code;
}
