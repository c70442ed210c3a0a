#pragma once
#include "db/CServerLock.h"
#include "settings/CInstallation.h"
#include "support/CFileLock.h"

#include <string>

// Why a run may not start, when it may not.
struct RunLockOutcome {
    enum Result { acquired, busy, cannotLock, badSettings, unreachable };
    Result result = acquired;
    bool busyOnServer = false;  // busy: a run of another installation holds the server's lock
    CfgCheck cfg;               // what system.cfg was found to be
    std::string error;          // cannotLock: the system's words; unreachable: the database's (GBK)
};

// What one run of a job that changes the database holds from before its first change to
// its end, so that runs never interleave: the installation's lock (the installation
// directory itself is locked, so every program and user of this machine that runs from it
// shares it), and the server's lock where the server has one (CServerLock), against runs
// of other installations on the same database. Both go when it is destroyed or the
// process ends.
class CRunLock {
public:
    explicit CRunLock(CInstallation installation);

    // Takes both locks without waiting, checking system.cfg in between: a file that cannot
    // carry the run to a server stops it (a missing one is left to the jobs, which say so in
    // their own way). Each refusal is traced and shown in a box; nothing is changed then.
    RunLockOutcome Acquire();

private:
    RunLockOutcome Refuse(RunLockOutcome outcome, RunLockOutcome::Result result, const std::string& box);

    const CInstallation m_installation;
    CFileLock m_installationLock;
    CServerLock m_serverLock;
};
