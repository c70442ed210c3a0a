/*
 * Loads seed data into the server's tables, one table at a time in the order of kRestorePlan. Run
 * checks the settings, connects, then selects, extracts and loads the table of each row, moving
 * the progress window on in between. One CSeedTable serves all rows and works through a pointer to
 * m_database. What stops a run is kept in m_failure, whether Run returns a failure code or a
 * database error passes through it.
 */
#include "seed/CSeedRestore.h"

#include "seed/CSeedTable.h"
#include "seed/RestorePlan.h"
#include "db/CDBException.h"
#include "db/CServerLock.h"
#include "settings/DatabaseFailureBox.h"
#include "support/Format.h"
#include "support/Messages.h"
#include "support/UserInterface.h"

#include <string>
#include <utility>

namespace {

std::string PhaseMessage(Msg phase) { return FormatText(MsgText(Msg::restoreMessage).c_str(), MsgText(phase).c_str()); }

constexpr int kStepsAfterConnect = 5;

// A step lets the windows breathe between tables; ESC there ends the process.
void MakeSteps(CProgressSink& progress, int count)
{
    for (int i = 0; i < count; ++i) {
        progress.Step();
        progress.PumpMessages(true);
    }
}

}  // namespace

CSeedRestore::CSeedRestore(CInstallation installation, const CServerLock* runLock)
    : m_installation(std::move(installation)), m_runLock(runLock)
{
}

CSeedRestore::CSeedRestore(CInstallation installation, std::string seedText)
    : m_installation(std::move(installation)), m_seedText(std::move(seedText))
{
}

// A seed text given to the constructor counts even when it is empty, since the test is whether
// m_seedText holds a value.
CSeedTable CSeedRestore::MakeSeedTable() const { return m_seedText ? CSeedTable(*m_seedText) : CSeedTable(); }

// A database error that the table does not handle (its COMMIT's) is noted with the table and
// passes to the caller.
int CSeedRestore::LoadTable(CSeedTable& seedTable, const std::string& table)
{
    try {
        return seedTable.LoadTable();
    } catch (const CDBException& e) {
        // Noted before the rethrow because Run has no handler around its table loop: the caller
        // gets the exception and finds the table's name here.
        m_failure = {Failure::stopped, table, {}, e.m_strError, {}};
        throw;
    }
}

int CSeedRestore::Run()
{
    // Cleared first, so that a failure of an earlier run does not outlast a successful one.
    m_failure = {};
    ConnectionSettings settings;
    if (const CfgCheck cfg = m_installation.CheckCfg(&settings); !cfg.Usable()) {
        // A missing file is left without a word; one that cannot name a server is shown.
        m_failure.stage = Failure::noSettings;
        if (cfg.status != CfgCheck::missing) {
            m_failure.reason = CfgProblemText(cfg);
            AfxMessageBox(m_failure.reason);
        }
        return kResultFailed;
    }

    const auto progress = AppUserInterface().CreateProgress(MsgText(Msg::restoreTitle));
    progress->SetBarRange(0, 100, 1);
    progress->SetMessage(PhaseMessage(Msg::phaseConnect));
    try {
        // The timeouts are set before connecting, as the login timeout governs the opening itself.
        m_database.SetLoginTimeout(m_installation.LoginTimeout());
        m_database.SetQueryTimeout(m_installation.QueryTimeout());
        // Inside the try, so that a CDBException from the lock check ends the run just as a failed
        // open does.
        if (m_runLock != nullptr)
            m_runLock->ThrowWhenUnreachable();
        // A handed connection that is not open is passed over, and the run opens its own from the
        // settings read above.
        if (m_handed != nullptr && m_handed->IsOpen())
            m_database.TakeConnection(*m_handed);
        else
            m_database.OpenEx(ServerConnectString(settings));
    } catch (const CDBException& e) {
        // The error text only: the connection string carries the password.
        AfxMessageBox(DatabaseFailureBox(FormatText(MsgText(Msg::openFailed).c_str(), e.m_strError.c_str())));
        progress->DestroyWindow();
        m_failure = {Failure::serverOpen, {}, {}, e.m_strError, {}};
        return kResultFailed;
    }

    CSeedTable seedTable = MakeSeedTable();
    seedTable.m_db = &m_database;
    seedTable.m_runLock = m_runLock;
    seedTable.m_rehearsal = m_rehearsal;
    MakeSteps(*progress, kStepsAfterConnect);
    for (const RestoreTable& row : kRestorePlan) {
        const std::string table(row.table);
        // A row without a phase leaves the message of the row before it standing.
        if (row.phase)
            progress->SetMessage(PhaseMessage(*row.phase));
        progress->SetTable(table);
        // The same object served the previous row, whose table would otherwise still be selected.
        seedTable.ClearSelection();
        seedTable.AddSelection(table);
        seedTable.ExtractSection();
        // Only kResultTableFailed ends the run here; any other result goes on to the next row.
        if (LoadTable(seedTable, table) == kResultTableFailed) {
            progress->DestroyWindow();
            m_failure = {Failure::tableLoad, table, seedTable.m_failedStatement, seedTable.m_errorText, {}};
            return kResultTableFailed;
        }
        // The close comes after this row's table is loaded and before its progress steps.
        if (row.closeConnectionFirst)
            m_database.Close();
        MakeSteps(*progress, row.steps);
    }
    progress->DestroyWindow();
    AfxMessageBox(MsgText(Msg::restored));
    return kResultOk;
}
