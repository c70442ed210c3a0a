/*
 * Guards a run with two locks, taken in a fixed order: the installation directory first, then the
 * server. Between them Acquire reads the settings and pins them, and it is those settings that the
 * server lock connects with. Most failures go through Refuse, which lets go of both locks before
 * it shows its box, so a waiting message box does not block other runs. Callers have to look at
 * the outcome's result and, for acquired, at the cfg status as well.
 */
#include "jobs/CRunLock.h"

#include "db/CDBException.h"
#include "db/StatementCancel.h"
#include "settings/DatabaseFailureBox.h"
#include "support/Diagnostics.h"
#include "support/Format.h"
#include "support/Messages.h"
#include "support/UserInterface.h"

#include <sql.h>

// m_installation is copied from m_given, not from the parameter, which has been moved from by
// then. This relies on m_given being declared first in the class.
CRunLock::CRunLock(CInstallation installation) : m_given(std::move(installation)), m_installation(m_given) {}

std::string RunBusyText(bool onServer, const std::string& dir)
{
    return MsgText(Msg::runBusy) + "\n" +
           (onServer ? MsgText(Msg::runBusyOnServer) : FormatText(MsgText(Msg::runBusyHere).c_str(), dir.c_str()));
}

bool ShowRunStopped(const CDBException& e)
{
    if (!RunLockWasLost(e)) {
        AfxMessageBox(e.m_strError);
        return false;
    }
    // The box below shows only the fixed text for a lost lock, so the database's own words are
    // kept in the trace.
    ConsoleTrace("%s\n", e.m_strError.c_str());
    AfxMessageBox(MsgText(Msg::runLockLost));
    return true;
}

void CRunLock::NoteUnreachable(const std::string& error)
{
    m_serverLock.NoteUnreachable(CDBException(error, SQL_ERROR, {}));
}

RunLockOutcome CRunLock::Refuse(RunLockOutcome outcome, RunLockOutcome::Result result, const std::string& box)
{
    // Both unlocks run whatever was reached, so this is also called when the installation's lock
    // was never obtained.
    m_serverLock.Unlock();
    m_installationLock.Unlock();
    outcome.result = result;
    ConsoleTrace("%s\n", box.c_str());
    AfxMessageBox(box);
    return outcome;
}

RunLockOutcome CRunLock::Acquire(UnreachableSaidBy saidBy)
{
    RunLockOutcome outcome;
    const std::string& dir = m_given.Dir();
    switch (m_installationLock.TryLock(dir)) {
    case CFileLock::held:
        break;
    case CFileLock::busy:
        return Refuse(outcome, RunLockOutcome::busy, RunBusyText(false, dir));
    case CFileLock::failed:
        outcome.error = m_installationLock.Error();
        return Refuse(outcome, RunLockOutcome::cannotLock,
                      FormatText(MsgText(Msg::runLockFailed).c_str(), dir.c_str(), outcome.error.c_str()));
    }

    ConnectionSettings settings;
    outcome.cfg = m_given.CheckCfg(&settings);
    // Read once: a system.cfg changed while the run goes on does not redirect it.
    m_installation = m_given.Pinned(outcome.cfg, settings);
    // The result is still acquired here, with the installation's lock held but no server lock
    // tried; cfg.status is what tells the caller.
    if (outcome.cfg.status == CfgCheck::missing)
        return outcome;
    if (!outcome.cfg.Usable()) {
        ConsoleTrace("system.cfg: %s\n", outcome.cfg.detail.c_str());
        return Refuse(outcome, RunLockOutcome::badSettings, CfgProblemText(outcome.cfg));
    }
    try {
        // Set ahead of the attempt so that each refusal below already carries it; the paths
        // without a server refusal set it back to false.
        outcome.onServer = true;
        switch (m_serverLock.TryLock(ServerConnectString(settings), m_given.LoginTimeout(), m_given.QueryTimeout())) {
        case CServerLock::held:
        // A server without such a lock does not stop the run, which then goes on under the
        // installation's lock alone.
        case CServerLock::unsupported:
            outcome.onServer = false;
            break;
        case CServerLock::busy:
            return Refuse(outcome, RunLockOutcome::busy, RunBusyText(true, dir));
        case CServerLock::notGranted:
            // Whatever the answer, another run may hold it: the user is told to wait, and what was answered.
            outcome.serverAnswer = m_serverLock.Answer();
            return Refuse(outcome, RunLockOutcome::busy,
                          MsgText(Msg::runBusy) + "\n" +
                              FormatText(MsgText(Msg::runLockNotGranted).c_str(), outcome.serverAnswer.c_str()));
        case CServerLock::refused:
            outcome.error = m_serverLock.Answer();
            return Refuse(outcome, RunLockOutcome::cannotLock,
                          FormatText(MsgText(Msg::runServerLockFailed).c_str(), outcome.error.c_str()));
        }
    } catch (const CDBException& e) {
        outcome.onServer = false;
        // The error text only: the connection string carries the password.
        outcome.error = e.m_strError;
        // This return bypasses Refuse on purpose: no box is shown and the installation's lock
        // stays held. After an interrupt the failure is reported here instead, even if the caller
        // chose jobs.
        if (saidBy == UnreachableSaidBy::jobs && !StatementsCancelled()) {
            outcome.result = RunLockOutcome::unreachable;
            outcome.leftToJobs = true;
            return outcome;
        }
        return Refuse(outcome, RunLockOutcome::unreachable,
                      DatabaseFailureBox(FormatText(MsgText(Msg::openFailed).c_str(), e.m_strError.c_str())));
    }
    return outcome;
}
