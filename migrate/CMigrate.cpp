#include "migrate/CMigrate.h"

#include "migrate/CCsbCopy.h"
#include "migrate/CTableMover.h"
#include "migrate/MigrationPlan.h"
#include "migrate/CsbConnection.h"
#include "db/CDBException.h"
#include "db/CDbTransaction.h"
#include "db/CRehearsal.h"
#include "db/CServerLock.h"
#include "settings/DatabaseFailureBox.h"
#include "db/StatementCancel.h"
#include "support/CDiskObject.h"
#include "support/Diagnostics.h"
#include "support/Format.h"
#include "support/Messages.h"
#include "support/Result.h"
#include "support/UserInterface.h"

#include <string>

namespace {

// The table that failed, after its trace; null when every table was copied.
const MigrationTable* MoveTables(CTableMover& mover)
{
    for (const MigrationTable& step : MigrationPlan()) {
        mover.m_table = step.table;
        mover.m_columns = step.columns;
        AppUserInterface().SetTable(step.table);
        if (mover.Move() != kResultOk) {
            ConsoleTrace("%s", step.failureTrace.c_str());
            return &step;
        }
    }
    AppUserInterface().SetTable({});
    return nullptr;
}

// `text` with every `from` turned into `to`.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

CMigrate::CMigrate(CInstallation installation, const CServerLock* runLock)
    : m_installation(std::move(installation)), m_runLock(runLock)
{
}

int CMigrate::Fail(Failure::Stage stage, std::string reason, std::string table)
{
    m_failure = {stage, std::move(table), {}, std::move(reason), {}};
    return kResultFailed;
}

// A system.cfg that is there but cannot name a server: the driver would fill the gaps with
// its own defaults and reach some other database.
int CMigrate::FailSettings(const CfgCheck& check)
{
    if (check.status == CfgCheck::missing) {
        ConsoleTrace("%s doesn't exist\n", "system.cfg");
        return Fail(Failure::noSettings, {});
    }
    const std::string text = CfgProblemText(check);
    ConsoleTrace("%s\n", text.c_str());
    AfxMessageBox(text);
    Fail(Failure::badSettings, text);
    m_failure.cfg = check;
    return kResultFailed;
}

bool CMigrate::Present(const std::string& path, const char* name)
{
    if (CDiskObject().FileExists(path) != 0)
        return true;
    ConsoleTrace("%s doesn't exist\n", name);
    return false;
}

int CMigrate::FailSourceOpen(const std::string& error)
{
    const std::string shown = AccessConnectString(m_installation.Dir(), "");
    ConsoleTrace(MsgText(Msg::openSourceTrace).c_str(), error.c_str(), shown.c_str());
    AfxMessageBox(DatabaseFailureBox(FormatText(MsgText(Msg::openSourceFailed).c_str(), error.c_str(), shown.c_str())));
    return Fail(Failure::sourceOpen, error);
}

// A system.csb written to from the start of its copy to the COMMIT: what was read may be
// rows of two versions.
int CMigrate::FailChanged()
{
    ConsoleTrace("%s changed while it was read\n", "system.csb");
    return Fail(Failure::sourceChanged, MsgText(Msg::csbChanged));
}

// The plan's tables in one transaction. A database error that the mover passes on, or one of
// the transaction itself, is noted and passes to the caller, which stops the run.
int CMigrate::CopyTables(CTableMover& mover, CCsbCopy& csb)
{
    try {
        CDbTransaction transaction(mover.m_target, m_runLock);
        if (const MigrationTable* failed = MoveTables(mover)) {
            Fail(Failure::tableCopy, mover.m_errorText, failed->table);
            m_failure.statement = mover.m_failedStatement;
            return kResultFailed;
        }
        mover.m_table.clear();  // what fails now is the transaction, not a table
        // A writer that pauses between its blocks may have been caught in a pause: the file
        // is looked at once more, as late as can be. The transaction rolls back on leaving.
        if (csb.Unchanged(m_installation.CsbPath()) != CCsbCopy::copied)
            return FailChanged();
        if (m_rehearsal != nullptr)
            m_rehearsal->InsteadOfCommit(mover.m_target, PlannedTables());
        else
            transaction.Commit();
        return kResultOk;
    } catch (const CDBException& e) {
        Fail(mover.m_table.empty() ? Failure::stopped : Failure::sourceRead, e.m_strError, mover.m_table);
        throw;
    }
}

int CMigrate::Move()
{
    m_failure = {};
    ConnectionSettings settings;
    if (const CfgCheck cfg = m_installation.CheckCfg(&settings); !cfg.Usable())
        return FailSettings(cfg);
    if (!Present(m_installation.CsbPath(), "system.csb"))
        return Fail(Failure::noSource, {});

    CCsbCopy csb;  // outlives the mover: the source connection reads the copy
    CTableMover mover;
    mover.m_logFailures = m_rehearsal == nullptr;
    for (CDatabase* database : {&mover.m_target, &mover.m_source}) {
        database->SetLoginTimeout(m_installation.LoginTimeout());
        database->SetQueryTimeout(m_installation.QueryTimeout());
    }
    try {
        if (m_runLock != nullptr)
            m_runLock->ThrowWhenUnreachable();
        if (m_handed != nullptr && m_handed->IsOpen())
            mover.m_target.TakeConnection(*m_handed);
        else
            mover.m_target.OpenEx(ServerConnectString(settings));
    } catch (const CDBException& e) {
        ConsoleTrace(MsgText(Msg::openTargetTrace).c_str(), e.m_strError.c_str());
        AfxMessageBox(DatabaseFailureBox(FormatText(MsgText(Msg::openFailed).c_str(), e.m_strError.c_str())));
        return Fail(Failure::serverOpen, e.m_strError);
    }
    // The rows come from one version of the file, whatever is written to it meanwhile.
    switch (csb.Take(m_installation.CsbPath(), [] { return StatementsCancelled(); })) {
    case CCsbCopy::failed:
        return FailSourceOpen(csb.Error());
    case CCsbCopy::changed:
        return FailChanged();
    case CCsbCopy::interrupted:
        return Fail(Failure::interrupted, {});
    case CCsbCopy::copied:
        break;
    }
    try {
        mover.m_source.OpenEx(AccessFileConnectString(csb.Path(), m_installation.CsbPassword()));
    } catch (const CDBException& e) {
        // The driver may name the file it opened: that is the installation's, not the copy.
        return FailSourceOpen(ReplaceAll(e.m_strError, csb.Path(), m_installation.CsbPath()));
    }

    if (CopyTables(mover, csb) != kResultOk)
        return kResultFailed;
    mover.m_source.Close();
    csb.Release();
    mover.m_target.Close();
    AfxMessageBox(MsgText(Msg::migrated));
    return kResultOk;
}
