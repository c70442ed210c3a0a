#pragma once
#include "cli/ExitCodes.h"
#include "jobs/InitData.h"
#include "migrate/CMigrate.h"

// The exit code of a job's result, the same for a run and for its dry run.

// The restore's result (CSeedRestore::Run).
ExitCode RestoreExitCode(int result);

// A migration that did not happen, by the step that stopped it.
ExitCode MigrateExitCode(MigrateFailure::Stage stage);

// What init ends with, by what its run did; a run that neither finished nor failed was
// interrupted.
ExitCode InitExitCode(const InitDataOutcome& outcome);

// What a run of init, migrate or restore that started ends with, by what it did.
ExitCode RunExitCode(DataJob job, const InitDataOutcome& outcome);
