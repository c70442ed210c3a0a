#pragma once
#include "cli/ExitCodes.h"
#include "migrate/CMigrate.h"

// The exit code of a job's result, the same for a run and for its dry run.

// The restore's result (CSeedRestore::Run).
ExitCode RestoreExitCode(int result);

// A migration that did not happen, by the step that stopped it.
ExitCode MigrateExitCode(MigrateFailure::Stage stage);
