#pragma once
#include "jobs/DryRun.h"
#include "settings/CInstallation.h"

// The exit code the rehearsed run would end with.
int DryRunExitCode(const DryRunReport& report);

// Prints what a dry run found on standard output: what the migration and the restore would
// do, with the statement and the words of a failure, and per table the rows now, the rows
// the run would leave and what it would do to it. Returns DryRunExitCode.
int PresentDryRun(const CInstallation& installation, const DryRunReport& report);
// The same facts as one JSON document on standard output. Returns DryRunExitCode.
int PresentDryRunJson(const CInstallation& installation, const DryRunReport& report);
