#include "cli/JobExitCodes.h"

ExitCode RestoreExitCode(int result)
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

ExitCode MigrateExitCode(MigrateFailure::Stage stage)
{
    return stage == MigrateFailure::serverOpen || stage == MigrateFailure::badSettings ? kExitNoServer
                                                                                       : kExitTableFailed;
}
