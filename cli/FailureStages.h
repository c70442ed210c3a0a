#pragma once
#include "cli/ExitCodes.h"
#include "settings/CInstallation.h"
#include "settings/Failure.h"

#include <string>

// The two jobs of a run, each with stages of its own.
enum class JobPart { migration, restore };

// What the command says and ends with when a job stopped at a stage. The texts name what they
// are about with {cfg}, {csb} (the installation's files), {table} and {settings} (what is wrong
// with system.cfg), which StageText fills in.
struct FailureStage {
    JobPart part;
    Failure::Stage stage;
    const char* word;           // the stage in the dry run's JSON; nullptr: no failure (null)
    ExitCode code;              // what the run ends with
    const char* did;            // the run's line after "migration failed: "; nullptr: a box or the command says it
    const char* would;          // the dry run's line after the job's name; nullptr: nothing to say
    const char* wouldAtCommit;  // that line when the server would refuse the COMMIT; nullptr: as `would`
    bool words;                 // the statement refused and the database's words follow the line
};

// The row of `stage` of `part`.
const FailureStage& StageOf(JobPart part, Failure::Stage stage);

// `text` of a row, its names filled in from the installation and the failure.
std::string StageText(const char* text, const CInstallation& installation, const Failure& failure);
