#pragma once
#include "cli/ExitCodes.h"
#include "jobs/InitData.h"

// The exit code of a job's result, the same for a run and for its dry run.

// What a run of init, migrate or restore that started ends with, by what it did: the code of
// the stage its job stopped at (FailureStages).
ExitCode RunExitCode(DataJob job, const InitDataOutcome& outcome);
