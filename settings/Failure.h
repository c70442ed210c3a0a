#pragma once
#include "settings/CInstallation.h"

#include <string>

// Why the migration or the restore did not happen: the step that stopped it and, for a
// database, its words. The migration's stages run from noSettings to sourceRead, the
// restore's are noSettings, serverOpen and tableLoad; stopped and lockLost end either.
// `sourceChanged`: system.csb was written to from the start of its copy to the COMMIT.
// `interrupted`: the work was cancelled (CancelStatements) while system.csb was copied.
// `stopped`: a database error that the job does not handle passed to its caller (for the
// migration, its transaction; `sourceRead`: the next record of a table of system.csb).
// `lockLost`: that error was the loss of the run's server lock (CServerLock::Confirm).
struct Failure {
    enum Stage {
        none,
        noSettings,
        badSettings,
        noSource,
        serverOpen,
        sourceOpen,
        sourceChanged,
        interrupted,
        tableCopy,
        sourceRead,
        tableLoad,
        stopped,
        lockLost
    };
    Stage stage = none;
    std::string table;      // the table that could not be copied, read or restored
    std::string statement;  // tableCopy, tableLoad: the statement the server refused, when it was one
    std::string reason;     // GBK text of the database, the driver or the box, without any password
    CfgCheck cfg;           // what system.cfg was found to be (badSettings)

    // Whether a database error that the job did not handle ended it.
    bool Stopped() const { return stage == stopped || stage == sourceRead || stage == lockLost; }
};
