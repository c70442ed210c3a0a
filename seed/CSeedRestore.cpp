#include "seed/CSeedRestore.h"

#include "seed/CSeedTable.h"
#include "db/CDBException.h"
#include "support/Format.h"
#include "support/Messages.h"
#include "support/UserInterface.h"

#include <optional>
#include <utility>

namespace {

struct RestoreRow {
    const char* table;
    std::optional<Msg> phase;  // shown in the message before the table; none: the message before stays
    int steps;
    bool closeConnectionFirst = false;  // the connection is done with before the last steps
};

// The tables in the order they are restored, which is not their order in the data.
const RestoreRow kRestoreTable[] = {
    {"tableno", Msg::phaseTableno, 10},
    {"syspara", Msg::phaseSyspara, 10},
    {"lotcate", Msg::phaseLotcate, 10},
    {"opright", Msg::phaseOpright, 10},
    {"otherpara", Msg::phaseOtherpara, 10},
    {"operator", Msg::phaseOperator, 10},
    {"codetable", Msg::phaseCodetable, 10},
    {"caipu", Msg::phaseCaipu, 10},
    {"tables", Msg::phaseTables, 0},
    {"options", std::nullopt, 10},
    {"dicttype", Msg::phaseDicttype, 10, true},
};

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

std::vector<std::string> RestoredTables()
{
    std::vector<std::string> tables;
    for (const RestoreRow& row : kRestoreTable)
        tables.emplace_back(row.table);
    return tables;
}

CSeedRestore::CSeedRestore(CInstallation installation) : m_installation(std::move(installation)) {}

CSeedRestore::CSeedRestore(CInstallation installation, std::string seedText)
    : m_installation(std::move(installation)), m_seedText(std::move(seedText))
{
}

CSeedTable CSeedRestore::MakeSeedTable() const
{
    return m_seedText ? CSeedTable(*m_seedText) : CSeedTable();
}

int CSeedRestore::Run()
{
    ConnectionSettings settings;
    if (const CfgCheck cfg = m_installation.CheckCfg(&settings); !cfg.Usable()) {
        // A missing file is left without a word; one that cannot name a server is shown.
        if (cfg.status != CfgCheck::missing)
            AfxMessageBox(CfgProblemText(cfg));
        return -1;
    }

    const auto progress = AppUserInterface().CreateProgress(MsgText(Msg::restoreTitle));
    progress->SetBarRange(0, 100, 1);
    progress->SetMessage(PhaseMessage(Msg::phaseConnect));
    try {
        m_database.SetLoginTimeout(m_installation.LoginTimeout());
        m_database.SetQueryTimeout(m_installation.QueryTimeout());
        m_database.OpenEx(ServerConnectString(settings));
    } catch (const CDBException& e) {
        // The error text only: the connection string carries the password.
        AfxMessageBox(FormatText(MsgText(Msg::openFailed).c_str(), e.m_strError.c_str()));
        progress->DestroyWindow();
        return -1;
    }

    CSeedTable seedTable = MakeSeedTable();
    seedTable.m_db = &m_database;
    MakeSteps(*progress, kStepsAfterConnect);
    for (const RestoreRow& row : kRestoreTable) {
        if (row.phase)
            progress->SetMessage(PhaseMessage(*row.phase));
        seedTable.ClearSelection();
        seedTable.AddSelection(row.table);
        seedTable.ExtractSection();
        if (seedTable.LoadTable() == -5) {
            progress->DestroyWindow();
            return -5;
        }
        if (row.closeConnectionFirst)
            m_database.Close();
        MakeSteps(*progress, row.steps);
    }
    progress->DestroyWindow();
    AfxMessageBox(MsgText(Msg::restored));
    return 1;
}
