#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitCodes.h"

#include "migrate/CsbConnection.h"
#include "migrate/MigrationPlan.h"
#include "seed/CSeedTable.h"
#include "settings/Settings.h"
#include "support/CDBException.h"
#include "support/CDatabase.h"
#include "support/CDiskObject.h"
#include "support/CRecordset.h"
#include "support/ModuleDir.h"
#include "support/OdbcConnectString.h"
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

}  // namespace

int RunCheck()
{
    const std::string dir = GetModuleDir();
    CDiskObject disk;
    if (disk.FileExists(dir + "system.cfg") != 1) {
        PrintErr(dir + "system.cfg does not exist; create it with: kobalin-cli config set\n");
        return kExitNoServer;
    }
    const ConnectionSettings settings = ReadSettings("system.cfg");
    CDatabase server;
    try {
        server.OpenEx(ServerConnectString(settings), CDatabase::noOdbcDialog);
    } catch (const CDBException& e) {
        PrintErr("server: cannot connect: ");
        PrintGbkErr(e.m_strError + "\n");
        return kExitNoServer;
    }
    PrintOut("server:     connected\n");

    CDatabase source;
    const bool haveCsb = disk.FileExists(dir + "system.csb") == 1;
    bool sourceOpen = false;
    if (!haveCsb) {
        PrintOut("system.csb: missing - the restore of the built-in data will run\n");
    } else {
        try {
            source.OpenEx(AccessConnectString(dir, CsbPassword()), CDatabase::noOdbcDialog);
            sourceOpen = true;
            PrintOut("system.csb: " + dir + "system.csb\n");
        } catch (const CDBException& e) {
            PrintOut("system.csb: cannot be read - the restore of the built-in data will run: ");
            PrintGbkOut(RemoveSecrets(e.m_strError, {CsbPassword()}) + "\n");
        }
    }

    bool fine = true;
    bool migrationWorks = sourceOpen;
    std::string filledTables;  // tables the migration would add rows to
    PrintOut("\n" + Cell("table", 11) + Cell("server", 40) + Cell("rows now", 10) + "rows in system.csb\n");
    for (const TableNeeds& need : Needs()) {
        const std::string problem = ServerProblem(server, need);
        fine = fine && problem.empty();
        const Counted now = problem.empty() ? CountRows(server, "SELECT 1 FROM " + need.table) : Counted{};
        std::string fromCsb = "-";
        if (sourceOpen && need.migration != nullptr) {
            const Counted csb = CountRows(source, "SELECT " + Join(need.migration->columns, ",") + " FROM " + need.table);
            fromCsb = csb.rows ? std::to_string(*csb.rows) : "unreadable, the migration will fail";
            migrationWorks = migrationWorks && csb.rows.has_value();
            if (now.rows && *now.rows > 0 && csb.rows && *csb.rows > 0) {
                fromCsb += " (added to the rows there)";
                filledTables += (filledTables.empty() ? "" : ", ") + need.table;
            }
        }
        PrintOut(Cell(need.table, 11) + Cell(problem.empty() ? "ok" : problem, 40) +
                 Cell(now.rows ? std::to_string(*now.rows) : "-", 10) + fromCsb + "\n");
    }
    if (!migrationWorks)
        PrintOut("\ninit will restore the built-in data\n");
    else if (filledTables.empty())
        PrintOut("\ninit will migrate system.csb (the built-in data if that fails)\n");
    else
        PrintOut("\ninit will try to migrate system.csb; " + filledTables +
                 " already hold rows: a row with a key that is there already makes the migration fail, "
                 "and the built-in data is restored instead\n");
    if (!fine)
        PrintErr("the server lacks tables or columns that the initialisation writes\n");
    return fine ? kExitOk : kExitFailed;
}
