#include "cli/CTerminalInterface.h"
#include "cli/Commands.h"
#include "cli/ExitCodes.h"

#include "app/core/InitData.h"
#include "migrate/CMigrate.h"
#include "seed/CSeedRestore.h"
#include "support/CDBException.h"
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

int RunMigrate()
{
    return Guarded([] {
        CMigrate migrate;
        return migrate.Move() == 1 ? kExitOk : kExitTableFailed;
    });
}

int RunRestore()
{
    return Guarded([] {
        CSeedRestore restore;
        return RestoreExitCode(restore.Run());
    });
}

int RunInit()
{
    const InitDataOutcome outcome = RunInitData([] { return !CTerminalInterface::InterruptRequested(); });
    if (outcome.databaseError)
        return kExitTableFailed;
    if (!outcome.restoreRan)
        return outcome.migrateResult == 1 ? kExitOk : kExitInterrupted;
    const int code = RestoreExitCode(outcome.restoreResult);
    return code == kExitOk ? kExitRestored : code;
}
