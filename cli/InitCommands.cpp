#include "cli/CInterruptWatch.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitCodes.h"

#include "jobs/InitData.h"
#include "migrate/CMigrate.h"
#include "seed/CSeedRestore.h"
#include "db/CDBException.h"
#include "support/CDiskObject.h"
#include "support/UserInterface.h"

namespace {

int RestoreExitCode(int result)
{
    switch (result) {
    case 1:
        return kExitOk;
    case -5:
        return kExitTableFailed;
    default:
        return kExitNoServer;
    }
}

// The desktop program says nothing when a file is missing; a terminal user is told.
bool Present(const std::string& path, const char* consequence)
{
    if (CDiskObject().FileExists(path) == 1)
        return true;
    PrintErr(path + " does not exist" + consequence + "\n");
    return false;
}

bool SettingsPresent(const CInstallation& installation)
{
    return Present(installation.CfgPath(), "; create it with: kobalin-cli config set");
}

void ReportStoppedRun() { PrintErr("the run stopped on a database error; its open transaction was rolled back\n"); }

// A run that Ctrl-C stopped: its running statement was cancelled and its transaction rolled back.
int Interrupted()
{
    PrintErr("interrupted\n");
    return kExitInterrupted;
}

// Runs one job; a database error it does not handle itself ends it with a box.
template <typename Job>
int Guarded(Job job)
{
    try {
        return job();
    } catch (const CDBException& e) {
        AfxMessageBox(e.m_strError);
        ReportStoppedRun();
        return kExitTableFailed;
    }
}

// The database's words on one line: its records are one per line.
std::string OneLine(const std::string& text)
{
    std::string line;
    for (const char c : text)
        line += c == '\n' ? std::string("; ") : c == '\r' ? std::string() : std::string(1, c);
    return line;
}

// Says on standard error why the migration did not happen, whoever reads it.
void ReportMigrateFailure(const CInstallation& installation, const MigrateFailure& failure)
{
    switch (failure.stage) {
    case MigrateFailure::none:
        return;
    case MigrateFailure::noSettings:
        PrintErr("migration failed: " + installation.CfgPath() + " does not exist\n");
        return;
    case MigrateFailure::noSource:
        PrintErr("migration failed: " + installation.CsbPath() + " does not exist\n");
        return;
    case MigrateFailure::serverOpen:
        PrintErr("migration failed: cannot connect to the server: ");
        break;
    case MigrateFailure::sourceOpen:
        PrintErr("migration failed: cannot read system.csb: ");
        break;
    case MigrateFailure::tableCopy:
        PrintErr("migration failed: table " + failure.table + " could not be copied, nothing was migrated: ");
        break;
    }
    PrintGbkErr(OneLine(failure.reason) + "\n");
}

}  // namespace

// Ctrl-C cancels the statement that runs and fails the migration: its one transaction is
// rolled back, so nothing half-done remains. A run that was done when Ctrl-C came stays done.
int RunMigrate(const CInstallation& installation)
{
    if (!SettingsPresent(installation))
        return kExitNoServer;
    if (!Present(installation.CsbPath(), ": nothing to migrate"))
        return kExitTableFailed;
    const CInterruptWatch watch;
    const int code = Guarded([&] {
        CMigrate migrate(installation);
        if (migrate.Move() == 1)
            return kExitOk;
        ReportMigrateFailure(installation, migrate.Failure());
        return migrate.Failure().stage == MigrateFailure::serverOpen ? kExitNoServer : kExitTableFailed;
    });
    return code != kExitOk && CInterruptWatch::Requested() ? Interrupted() : code;
}

// Ctrl-C cancels the statement that runs, which rolls back its table; the tables before it
// stay restored.
int RunRestore(const CInstallation& installation)
{
    if (!SettingsPresent(installation))
        return kExitNoServer;
    const CInterruptWatch watch;
    const int code = Guarded([&] {
        CSeedRestore restore(installation);
        return RestoreExitCode(restore.Run());
    });
    return code != kExitOk && CInterruptWatch::Requested() ? Interrupted() : code;
}

int RunInit(const CInstallation& installation)
{
    if (!SettingsPresent(installation))
        return kExitNoServer;
    const CInterruptWatch watch;
    const InitDataOutcome outcome = RunInitData(installation, [&](const InitDataOutcome& migrated) {
        ReportMigrateFailure(installation, migrated.migrateFailure);
        return !CInterruptWatch::Requested();
    });
    const bool done = outcome.migrateResult == 1 || (outcome.restoreRan && outcome.restoreResult == 1);
    if (!done && CInterruptWatch::Requested())
        return Interrupted();
    if (outcome.databaseError) {
        ReportStoppedRun();
        return kExitTableFailed;
    }
    if (outcome.restoreRan) {
        const int code = RestoreExitCode(outcome.restoreResult);
        return code == kExitOk ? kExitRestored : code;
    }
    if (outcome.migrateResult == 1)
        return kExitOk;
    return Interrupted();
}
