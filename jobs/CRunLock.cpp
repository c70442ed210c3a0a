#include "jobs/CRunLock.h"

#include "db/CDBException.h"
#include "support/Diagnostics.h"
#include "support/Format.h"
#include "support/Messages.h"
#include "support/UserInterface.h"

CRunLock::CRunLock(CInstallation installation) : m_installation(std::move(installation)) {}

RunLockOutcome CRunLock::Refuse(RunLockOutcome outcome, RunLockOutcome::Result result, const std::string& box)
{
    m_serverLock.Unlock();
    m_installationLock.Unlock();
    outcome.result = result;
    ConsoleTrace("%s\n", box.c_str());
    AfxMessageBox(box);
    return outcome;
}

RunLockOutcome CRunLock::Acquire()
{
    RunLockOutcome outcome;
    const std::string& dir = m_installation.Dir();
    switch (m_installationLock.TryLock(dir)) {
    case CFileLock::held:
        break;
    case CFileLock::busy:
        return Refuse(outcome, RunLockOutcome::busy, MsgText(Msg::runBusy));
    case CFileLock::failed:
        outcome.error = m_installationLock.Error();
        return Refuse(outcome, RunLockOutcome::cannotLock,
                      FormatText(MsgText(Msg::runLockFailed).c_str(), dir.c_str(), outcome.error.c_str()));
    }

    ConnectionSettings settings;
    outcome.cfg = m_installation.CheckCfg(&settings);
    if (outcome.cfg.status == CfgCheck::missing)
        return outcome;
    if (!outcome.cfg.Usable()) {
        ConsoleTrace("system.cfg: %s\n", outcome.cfg.detail.c_str());
        return Refuse(outcome, RunLockOutcome::badSettings, CfgProblemText(outcome.cfg));
    }
    try {
        if (m_serverLock.TryLock(ServerConnectString(settings), m_installation.LoginTimeout()) == CServerLock::busy) {
            outcome.busyOnServer = true;
            return Refuse(outcome, RunLockOutcome::busy, MsgText(Msg::runBusy));
        }
    } catch (const CDBException& e) {
        // The error text only: the connection string carries the password.
        outcome.error = e.m_strError;
        return Refuse(outcome, RunLockOutcome::unreachable,
                      FormatText(MsgText(Msg::openFailed).c_str(), e.m_strError.c_str()));
    }
    return outcome;
}
