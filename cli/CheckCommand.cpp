#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitCodes.h"

#include "migrate/CsbConnection.h"
#include "migrate/MigrationPlan.h"
#include "seed/CSeedTable.h"
#include "settings/Settings.h"
#include "db/CDBException.h"
#include "db/CDatabase.h"
#include "support/CDiskObject.h"
#include "db/CRecordset.h"
#include "support/ModuleDir.h"
#include "support/Tokenizer.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace {

struct TableNeeds {
    std::string table;
    std::vector<std::string> columns;  // what the migration and the restore write
    const CMigrationTable* migration;  // null for the table only the restore fills
};

void AddMissing(std::vector<std::string>& columns, const std::vector<std::string>& more)
{
    for (const std::string& column : more) {
        if (std::find(columns.begin(), columns.end(), column) == columns.end())
            columns.push_back(column);
    }
}

std::vector<std::string> SeedHeader(const std::string& table)
{
    CSeedTable seed;
    seed.ClearSelection();
    seed.AddSelection(table);
    if (seed.ExtractSection() != 1)
        return {};
    const std::string header = TrimText(Piece(seed.m_sectionText, "\r\n", 1));
    std::vector<std::string> columns;
    for (int i = 0; i < PieceCount(header, ","); ++i)
        columns.push_back(Piece(header, ",", i));
    return columns;
}

std::vector<TableNeeds> Needs()
{
    std::vector<TableNeeds> needs;
    for (const CMigrationTable& entry : MigrationPlan()) {
        TableNeeds need{entry.table, entry.columns, &entry};
        AddMissing(need.columns, SeedHeader(entry.table));
        needs.push_back(std::move(need));
    }
    needs.push_back({"tables", SeedHeader("tables"), nullptr});
    return needs;
}

std::string Join(const std::vector<std::string>& items, const char* separator)
{
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : separator) + item;
    return text;
}

// Rows of a query, or the database's reason when it fails.
struct Counted {
    std::optional<long> rows;
    std::string error;
};

Counted CountRows(CDatabase& db, const std::string& select)
{
    try {
        CRecordset rs(&db);
        rs.Open(CRecordset::forwardOnly, select, CRecordset::readOnly);
        long rows = 0;
        for (; !rs.IsEOF(); rs.MoveNext())
            ++rows;
        rs.Close();
        return {rows, {}};
    } catch (const CDBException& e) {
        return {std::nullopt, e.m_strError};
    }
}

// What the server lacks of one table: "" when all is there.
std::string ServerProblem(CDatabase& server, const TableNeeds& need)
{
    if (CountRows(server, "SELECT " + Join(need.columns, ",") + " FROM " + need.table + " WHERE 1=0").rows)
        return {};
    if (!CountRows(server, "SELECT * FROM " + need.table + " WHERE 1=0").rows)
        return "table missing";
    std::vector<std::string> missing;
    for (const std::string& column : need.columns) {
        if (!CountRows(server, "SELECT " + column + " FROM " + need.table + " WHERE 1=0").rows)
            missing.push_back(column);
    }
    return "missing column(s): " + Join(missing, ", ");
}

std::string Cell(const std::string& text, std::size_t width)
{
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

// Opens system.csb when it is there and readable, and says which way init will go otherwise.
bool OpenSource(CDatabase& source, const std::string& dir)
{
    if (CDiskObject().FileExists(dir + "system.csb") != 1) {
        PrintOut("system.csb: missing - the restore of the built-in data will run\n");
        return false;
    }
    try {
        source.OpenEx(AccessConnectString(dir, CsbPassword()), CDatabase::noOdbcDialog);
        PrintOut("system.csb: " + dir + "system.csb\n");
        return true;
    } catch (const CDBException& e) {
        PrintOut("system.csb: cannot be read - the restore of the built-in data will run: ");
        PrintGbkOut(e.m_strError + "\n");
        return false;
    }
}

// What the table report found across all tables.
struct CheckFindings {
    bool serverFine = true;
    bool migrationWorks = true;
    std::string filledTables;  // tables the migration would add rows to
};

void ReportTable(CDatabase& server, CDatabase* source, const TableNeeds& need, CheckFindings& findings)
{
    const std::string problem = ServerProblem(server, need);
    findings.serverFine = findings.serverFine && problem.empty();
    const Counted now = problem.empty() ? CountRows(server, "SELECT 1 FROM " + need.table) : Counted{};
    std::string fromCsb = "-";
    if (source != nullptr && need.migration != nullptr) {
        const Counted csb = CountRows(*source, "SELECT " + Join(need.migration->columns, ",") + " FROM " + need.table);
        fromCsb = csb.rows ? std::to_string(*csb.rows) : "unreadable, the migration will fail";
        findings.migrationWorks = findings.migrationWorks && csb.rows.has_value();
        if (now.rows && *now.rows > 0 && csb.rows && *csb.rows > 0) {
            fromCsb += " (added to the rows there)";
            findings.filledTables += (findings.filledTables.empty() ? "" : ", ") + need.table;
        }
    }
    PrintOut(Cell(need.table, 11) + Cell(problem.empty() ? "ok" : problem, 40) +
             Cell(now.rows ? std::to_string(*now.rows) : "-", 10) + fromCsb + "\n");
}

void ReportOutlook(const CheckFindings& findings)
{
    if (!findings.migrationWorks)
        PrintOut("\ninit will restore the built-in data\n");
    else if (findings.filledTables.empty())
        PrintOut("\ninit will migrate system.csb (the built-in data if that fails)\n");
    else
        PrintOut("\ninit will try to migrate system.csb; " + findings.filledTables +
                 " already hold rows: a row with a key that is there already makes the migration fail, "
                 "and the built-in data is restored instead\n");
    if (!findings.serverFine)
        PrintErr("the server lacks tables or columns that the initialisation writes\n");
}

}  // namespace

int RunCheck()
{
    const std::string dir = GetModuleDir();
    if (CDiskObject().FileExists(dir + "system.cfg") != 1) {
        PrintErr(dir + "system.cfg does not exist; create it with: kobalin-cli config set\n");
        return kExitNoServer;
    }
    CDatabase server;
    try {
        server.OpenEx(ServerConnectString(ReadSettings("system.cfg")), CDatabase::noOdbcDialog);
    } catch (const CDBException& e) {
        PrintErr("server: cannot connect: ");
        PrintGbkErr(e.m_strError + "\n");
        return kExitNoServer;
    }
    PrintOut("server:     connected\n");
    CDatabase source;
    const bool sourceOpen = OpenSource(source, dir);

    CheckFindings findings;
    findings.migrationWorks = sourceOpen;
    PrintOut("\n" + Cell("table", 11) + Cell("server", 40) + Cell("rows now", 10) + "rows in system.csb\n");
    for (const TableNeeds& need : Needs())
        ReportTable(server, sourceOpen ? &source : nullptr, need, findings);
    ReportOutlook(findings);
    return findings.serverFine ? kExitOk : kExitFailed;
}
