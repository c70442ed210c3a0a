/*
 * Finds out what init would meet by sending nothing but SELECT statements to the server and to
 * system.csb. The checks run in stages: the settings, the server connection, system.csb, then each
 * table. A failure in either of the first two ends the report with no tables in it, while an
 * unreadable system.csb only leaves its row counts out. The table checks treat a failed query as
 * an answer rather than an error, and the report's own methods draw their verdicts from what was
 * stored.
 */
#include "jobs/PreflightCheck.h"

#include "db/CDBException.h"
#include "db/CDatabase.h"
#include "db/CRecordset.h"
#include "jobs/RunTables.h"
#include "migrate/CsbConnection.h"
#include "migrate/MigrationPlan.h"
#include "seed/RestorePlan.h"

#include <algorithm>

namespace {

// A table and every column the jobs write into it.
struct TableNeeds {
    std::string table;
    std::vector<std::string> columns;
    const MigrationTable* migration;  // null for a table only the restore fills
};

// Keeps the order and skips repeats, so that each column is queried and reported once: {A, B} with
// {B, C} gives {A, B, C}.
void AddMissing(std::vector<std::string>& columns, const std::vector<std::string>& more)
{
    for (const std::string& column : more) {
        if (std::find(columns.begin(), columns.end(), column) == columns.end())
            columns.push_back(column);
    }
}

// Each table a run may change, in the order of a run that migrates.
std::vector<TableNeeds> Needs()
{
    std::vector<TableNeeds> needs;
    for (const std::string& table : MigratedFirstTables()) {
        const MigrationTable* migration = FindMigrationTable(table);
        // A table without a migration starts with no columns and gets only those of the built-in
        // data.
        TableNeeds need{table, migration != nullptr ? migration->columns : std::vector<std::string>{}, migration};
        AddMissing(need.columns, BuiltInColumns(table));
        needs.push_back(std::move(need));
    }
    return needs;
}

std::string Join(const std::vector<std::string>& items, const char* separator)
{
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : separator) + item;
    return text;
}

// Rows of a query, or none when it fails.
std::optional<long> CountRows(CDatabase& db, const std::string& select)
{
    try {
        CRecordset rs(&db);
        rs.Open(select);
        long rows = 0;
        // Walks the rows, so any SELECT will do. A query that succeeds with no rows returns 0,
        // which still tests true as an optional; FindMissing relies on this with WHERE 1=0.
        for (; !rs.IsEOF(); rs.MoveNext())
            ++rows;
        rs.Close();
        return rows;
    } catch (const CDBException&) {
        return std::nullopt;
    }
}

// Whether the server has the table, and which of the columns the jobs write it lacks.
void FindMissing(CDatabase& server, const TableNeeds& need, TableCheck& check)
{
    // One query naming all the columns settles the usual case. Only when it fails do the next ones
    // tell a missing table from missing columns.
    if (CountRows(server, "SELECT " + Join(need.columns, ",") + " FROM " + need.table + " WHERE 1=0"))
        return;
    if (!CountRows(server, "SELECT * FROM " + need.table + " WHERE 1=0")) {
        check.present = false;
        return;
    }
    for (const std::string& column : need.columns) {
        if (!CountRows(server, "SELECT " + column + " FROM " + need.table + " WHERE 1=0"))
            check.missingColumns.push_back(column);
    }
}

TableCheck CheckTable(CDatabase& server, CDatabase* source, const TableNeeds& need)
{
    TableCheck check;
    check.table = need.table;
    check.migrated = need.migration != nullptr;
    FindMissing(server, need, check);
    if (check.Usable())
        check.rowsNow = CountRows(server, "SELECT 1 FROM " + need.table);
    // Selects the migration's own columns, not the merged list, so a column absent from system.csb
    // leaves the count empty and MigrationWorks returns false.
    if (source != nullptr && need.migration != nullptr)
        check.rowsInCsb = CountRows(*source, "SELECT " + Join(need.migration->columns, ",") + " FROM " + need.table);
    return check;
}

}  // namespace

std::string TableCheck::Problem() const
{
    if (!present)
        return "table missing";
    return missingColumns.empty() ? "" : "missing column(s): " + Join(missingColumns, ", ");
}

bool PreflightReport::ServerFine() const
{
    // The connection is tested first because all_of is true for the empty table list of a run that
    // ended early.
    return server == connected &&
           std::all_of(tables.begin(), tables.end(), [](const TableCheck& t) { return t.Usable(); });
}

bool PreflightReport::MigrationWorks() const
{
    return source == sourceReadable && std::all_of(tables.begin(), tables.end(), [](const TableCheck& t) {
               // Tables that only the restore fills never get a system.csb count, so they must not
               // count against the migration.
               return !t.migrated || t.rowsInCsb.has_value();
           });
}

std::vector<std::string> PreflightReport::FilledTables() const
{
    std::vector<std::string> filled;
    for (const TableCheck& t : tables) {
        // A count that could not be made is taken as 0: 12 rows now and 40 to come lists the
        // table, 12 and no count does not.
        if (t.rowsNow.value_or(0) > 0 && t.rowsInCsb.value_or(0) > 0)
            filled.push_back(t.table);
    }
    return filled;
}

PreflightReport RunPreflightCheck(const CInstallation& installation)
{
    PreflightReport report;
    ConnectionSettings settings;
    report.cfg = installation.CheckCfg(&settings);
    if (!report.cfg.Usable()) {
        report.server =
            report.cfg.status == CfgCheck::missing ? PreflightReport::noSettings : PreflightReport::badSettings;
        return report;
    }
    CDatabase server;
    server.SetLoginTimeout(installation.LoginTimeout());
    server.SetQueryTimeout(installation.QueryTimeout());
    try {
        server.OpenEx(ServerConnectString(settings));
    } catch (const CDBException& e) {
        report.server = PreflightReport::unreachable;
        report.serverError = e.m_strError;
        return report;
    }
    report.server = PreflightReport::connected;

    // Declared outside the block below so that the connection stays open while the tables are
    // checked through the pointer to it.
    CDatabase source;
    if (installation.HasCsb()) {
        source.SetLoginTimeout(installation.LoginTimeout());
        source.SetQueryTimeout(installation.QueryTimeout());
        try {
            source.OpenEx(AccessConnectString(installation.Dir(), installation.CsbPassword()));
            report.source = PreflightReport::sourceReadable;
        } catch (const CDBException& e) {
            report.source = PreflightReport::sourceUnreadable;
            report.sourceError = e.m_strError;
        }
    }
    CDatabase* readable = report.source == PreflightReport::sourceReadable ? &source : nullptr;
    for (const TableNeeds& need : Needs())
        report.tables.push_back(CheckTable(server, readable, need));
    return report;
}
