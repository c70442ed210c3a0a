#include "cli/CInterruptWatch.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitCodes.h"

#include "app/core/InitData.h"
#include "migrate/CMigrate.h"
#include "seed/CSeedRestore.h"
#include "support/CDBException.h"
#include "support/CDiskObject.h"
#include "support/ModuleDir.h"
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
bool Present(const char* name, const char* consequence)
{
    if (CDiskObject().FileExists(GetModuleDir() + name) == 1)
        return true;
    PrintErr(GetModuleDir() + name + " does not exist" + consequence + "\n");
    return false;
}

bool SettingsPresent() { return Present("system.cfg", "; create it with: kobalin-cli config set"); }

// Runs one job; a database error it does not handle itself ends it with a box.
template <typename Job>
int Guarded(Job job)
{
    try {
        return job();
    } catch (const CDBException& e) {
        AfxMessageBox(e.m_strError);
        return kExitTableFailed;
    }
}

}  // namespace

// Ctrl-C during the migration ends the process at once: its one transaction is then rolled
// back by the server, so nothing half-done remains.
int RunMigrate()
{
    if (!SettingsPresent())
        return kExitNoServer;
    if (!Present("system.csb", ": nothing to migrate"))
        return kExitTableFailed;
    return Guarded([] {
        CMigrate migrate;
        return migrate.Move() == 1 ? kExitOk : kExitTableFailed;
    });
}

int RunRestore()
{
    if (!SettingsPresent())
        return kExitNoServer;
    const CInterruptWatch watch;
    return Guarded([] {
        CSeedRestore restore;
        return RestoreExitCode(restore.Run());
    });
}

int RunInit()
{
    if (!SettingsPresent())
        return kExitNoServer;
    const CInterruptWatch watch;
    const InitDataOutcome outcome = RunInitData([] { return !CInterruptWatch::Requested(); });
    if (outcome.databaseError)
        return kExitTableFailed;
    if (outcome.restoreRan) {
        const int code = RestoreExitCode(outcome.restoreResult);
        return code == kExitOk ? kExitRestored : code;
    }
    if (outcome.migrateResult == 1)
        return kExitOk;
    PrintErr("interrupted\n");
    return kExitInterrupted;
}
