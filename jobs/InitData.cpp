#include "jobs/InitData.h"

#include "seed/CSeedRestore.h"
#include "db/CDBException.h"
#include "support/Diagnostics.h"

InitDataOutcome RunInitData(const CInstallation& installation,
                            const std::function<bool(const InitDataOutcome&)>& mayGoOn)
{
    InitDataOutcome outcome;
    CRunLock lock(installation);
    outcome.lock = lock.Acquire();
    if (outcome.lock.result != RunLockOutcome::acquired)
        return outcome;
    CMigrate migrate(lock.Installation(), &lock.ServerLock());
    try {
        outcome.migrateResult = migrate.Move();
        outcome.migrateFailure = migrate.Failure();
        if (outcome.migrateResult != 1 && mayGoOn(outcome)) {
            ConsoleTrace("migrate.Move()!=1");
            CSeedRestore restore(lock.Installation(), &lock.ServerLock());
            outcome.restoreRan = true;
            outcome.restoreResult = restore.Run();
        }
    } catch (const CDBException& e) {
        // Closing the connections on the way out has rolled back what was pending.
        outcome.databaseError = true;
        if (!outcome.restoreRan)
            outcome.migrateFailure = migrate.Failure();
        outcome.lockLost = ShowRunStopped(e);
    }
    return outcome;
}
