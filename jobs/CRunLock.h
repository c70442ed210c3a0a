#pragma once
#include "db/CServerLock.h"
#include "settings/CInstallation.h"
#include "support/CFileLock.h"

#include <string>

class CDBException;

// Why a run may not start, when it may not.
struct RunLockOutcome {
    enum Result { acquired, busy, cannotLock, badSettings, unreachable };
    Result result = acquired;
    bool onServer = false;     // busy, cannotLock: the server's lock, not the installation's
    std::string serverAnswer;  // busy on the server: what it answered, when that was not "held elsewhere"
    CfgCheck cfg;              // what system.cfg was found to be
    std::string error;         // cannotLock: the system's or the server's words; unreachable: the database's (GBK)
    bool leftToJobs = false;   // unreachable, not shown: the jobs' connects fail with it and say so
};

// What one run of a job that changes the database holds from before its first change to
// its end, so that runs never interleave: the installation's lock (the installation
// directory itself is locked, so every program and user of this machine that runs from it
// shares it), and the server's lock where the server has one (CServerLock), against runs
// of other installations on the same database. Both go when it is destroyed or the
// process ends.
class CRunLock {
public:
    // Who tells that the server could not be reached for its lock: the lock, in a box and a
    // trace of its own, or the run's jobs, whose connects then fail with that failure and
    // say so in their own boxes and traces (CServerLock::ThrowWhenUnreachable).
    enum class UnreachableSaidBy { lock, jobs };

    explicit CRunLock(CInstallation installation);

    // Takes both locks without waiting, reading system.cfg once in between: a file that
    // cannot carry the run to a server stops it (a missing one is left to the jobs, which say
    // so in their own way). Each refusal is traced and shown in a box that says which lock
    // is held; nothing is changed then. An unreachable server is said as `saidBy` asks; left
    // to the jobs (never after an interrupt, which the lock says), the installation's lock
    // stays held while they try.
    RunLockOutcome Acquire(UnreachableSaidBy saidBy = UnreachableSaidBy::lock);

    // After Acquire, what the run's jobs are given: the installation with system.cfg as it
    // was read here (CInstallation::Pinned), and the server's lock, for the run's
    // transactions to take and confirm (CDbTransaction).
    const CInstallation& Installation() const { return m_installation; }
    const CServerLock& ServerLock() const { return m_serverLock; }
    // The server could not be reached after Acquire, before any change: the jobs' connects
    // fail with `error` (CServerLock::ThrowWhenUnreachable).
    void NoteUnreachable(const std::string& error);

private:
    RunLockOutcome Refuse(RunLockOutcome outcome, RunLockOutcome::Result result, const std::string& box);

    const CInstallation m_given;
    CInstallation m_installation;  // m_given with system.cfg as Acquire read it
    CFileLock m_installationLock;
    CServerLock m_serverLock;
};

// The box of a run refused because the installation's lock is held (`onServer` false:
// `dir` names it) or the server's lock is: the busy text and which of the two it is.
std::string RunBusyText(bool onServer, const std::string& dir);

// Shows the box of a database error that ended a run, and traces it: a lost server lock
// in words of its own, any other error as the database gave it. True when the lock was lost.
bool ShowRunStopped(const CDBException& e);
