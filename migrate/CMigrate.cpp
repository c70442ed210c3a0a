#include "migrate/CMigrate.h"

#include "migrate/CTableMover.h"
#include "migrate/MigrationPlan.h"
#include "migrate/CsbConnection.h"
#include "db/CDBException.h"
#include "db/CDbTransaction.h"
#include "db/CRehearsal.h"
#include "support/CDiskObject.h"
#include "support/Diagnostics.h"
#include "support/Format.h"
#include "support/Messages.h"
#include "support/UserInterface.h"

#include <string>

namespace {

// The table that failed, after its trace; null when every table was copied.
const MigrationTable* MoveTables(CTableMover& mover)
{
    for (const MigrationTable& step : MigrationPlan()) {
        mover.m_table = step.table;
        mover.m_columns = step.columns;
        if (mover.Move() != 1) {
            ConsoleTrace("%s", step.failureTrace.c_str());
            return &step;
        }
    }
    return nullptr;
}

}  // namespace

CMigrate::CMigrate(CInstallation installation) : m_installation(std::move(installation)) {}

int CMigrate::Fail(MigrateFailure::Stage stage, std::string reason, std::string table)
{
    m_failure = {stage, std::move(table), std::move(reason), {}, {}};
    return -1;
}

// A system.cfg that is there but cannot name a server: the driver would fill the gaps with
// its own defaults and reach some other database.
int CMigrate::FailSettings(const CfgCheck& check)
{
    if (check.status == CfgCheck::missing) {
        ConsoleTrace("%s doesn't exist\n", "system.cfg");
        return Fail(MigrateFailure::noSettings, {});
    }
    const std::string text = CfgProblemText(check);
    ConsoleTrace("%s\n", text.c_str());
    AfxMessageBox(text);
    Fail(MigrateFailure::badSettings, text);
    m_failure.cfg = check;
    return -1;
}

bool CMigrate::Present(const std::string& path, const char* name)
{
    if (CDiskObject().FileExists(path) != 0)
        return true;
    ConsoleTrace("%s doesn't exist\n", name);
    return false;
}

int CMigrate::Move()
{
    m_failure = {};
    const std::string dir = m_installation.Dir();
    const std::string accessShown = AccessConnectString(dir, "");
    ConnectionSettings settings;
    if (const CfgCheck cfg = m_installation.CheckCfg(&settings); !cfg.Usable())
        return FailSettings(cfg);
    if (!Present(m_installation.CsbPath(), "system.csb"))
        return Fail(MigrateFailure::noSource, {});

    CTableMover mover;
    mover.m_logFailures = m_rehearsal == nullptr;
    for (CDatabase* database : {&mover.m_target, &mover.m_source}) {
        database->SetLoginTimeout(m_installation.LoginTimeout());
        database->SetQueryTimeout(m_installation.QueryTimeout());
    }
    try {
        mover.m_target.OpenEx(ServerConnectString(settings));
    } catch (const CDBException& e) {
        ConsoleTrace(MsgText(Msg::openTargetTrace).c_str(), e.m_strError.c_str());
        AfxMessageBox(FormatText(MsgText(Msg::openFailed).c_str(), e.m_strError.c_str()));
        return Fail(MigrateFailure::serverOpen, e.m_strError);
    }
    try {
        mover.m_source.OpenEx(AccessConnectString(dir, m_installation.CsbPassword()));
    } catch (const CDBException& e) {
        ConsoleTrace(MsgText(Msg::openSourceTrace).c_str(), e.m_strError.c_str(), accessShown.c_str());
        AfxMessageBox(FormatText(MsgText(Msg::openSourceFailed).c_str(), e.m_strError.c_str(), accessShown.c_str()));
        return Fail(MigrateFailure::sourceOpen, e.m_strError);
    }

    CDbTransaction transaction(mover.m_target);
    if (const MigrationTable* failed = MoveTables(mover)) {
        Fail(MigrateFailure::tableCopy, mover.m_errorText, failed->table);
        m_failure.statement = mover.m_failedStatement;
        return -1;
    }
    if (m_rehearsal != nullptr)
        m_rehearsal->InsteadOfCommit(mover.m_target, PlannedTables());
    else
        transaction.Commit();
    mover.m_source.Close();
    mover.m_target.Close();
    AfxMessageBox(MsgText(Msg::migrated));
    return 1;
}
