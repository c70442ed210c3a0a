#include "cli/CfgReport.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitCodes.h"

#include "jobs/PreflightCheck.h"
#include "support/CJsonWriter.h"

namespace {

// Pads to the column width, counted in bytes. Text that fills or exceeds the width still gets one
// space, so columns never run together: at width 11, a 4-byte name gets 7 spaces and an 11-byte
// name gets 1.
std::string Cell(const std::string& text, std::size_t width)
{
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

void PrintSource(const PreflightReport& report, const CInstallation& installation)
{
    switch (report.source) {
    case PreflightReport::sourceMissing:
        PrintOut("system.csb: missing - the restore of the built-in data will run\n");
        return;
    case PreflightReport::sourceUnreadable:
        PrintOut("system.csb: cannot be read - the restore of the built-in data will run: ");
        // The error text is GBK, unlike the fixed words before it, so it needs its own printer.
        PrintGbkOut(report.sourceError + "\n");
        return;
    case PreflightReport::sourceReadable:
        PrintOut("system.csb: " + installation.CsbPath() + "\n");
        return;
    }
}

void PrintTable(const TableCheck& check, bool sourceReadable)
{
    // The dash stays when the source is not readable or the table is not migrated, so it means
    // that no figure applies, not zero rows.
    std::string fromCsb = "-";
    if (sourceReadable && check.migrated) {
        fromCsb = check.rowsInCsb ? std::to_string(*check.rowsInCsb) : "unreadable, the migration will fail";
        // With 5 rows now and 7 in the file this gives "7 (added to the rows there)". An unknown
        // count is taken as 0, so the note is never put behind the "unreadable" wording.
        if (check.rowsNow.value_or(0) > 0 && check.rowsInCsb.value_or(0) > 0)
            fromCsb += " (added to the rows there)";
    }
    PrintOut(Cell(check.table, 11) + Cell(check.Usable() ? "ok" : check.Problem(), 40) +
             Cell(check.rowsNow ? std::to_string(*check.rowsNow) : "-", 10) + fromCsb + "\n");
}

void PrintOutlook(const PreflightReport& report)
{
    // Each name after the first brings its comma. The list is used only when the migration works,
    // since the restore case is tested first.
    std::string filled;
    for (const std::string& table : report.FilledTables())
        filled += (filled.empty() ? "" : ", ") + table;
    if (!report.MigrationWorks())
        PrintOut("\ninit will restore the built-in data\n");
    else if (filled.empty())
        PrintOut("\ninit will migrate system.csb (the built-in data if that fails)\n");
    else
        PrintOut("\ninit will try to migrate system.csb; " + filled +
                 " already hold rows: a row with a key that is there already makes the migration fail, "
                 "and the built-in data is restored instead\n");
    if (!report.ServerFine())
        PrintErr("the server lacks tables or columns that the initialisation writes\n");
}

const char* ServerWord(PreflightReport::Server server)
{
    switch (server) {
    case PreflightReport::noSettings:
        return "no-settings";
    case PreflightReport::badSettings:
        return "bad-settings";
    case PreflightReport::unreachable:
        return "unreachable";
    case PreflightReport::connected:
        return "connected";
    }
    return "";
}

const char* SourceWord(PreflightReport::Source source)
{
    switch (source) {
    case PreflightReport::sourceMissing:
        return "missing";
    case PreflightReport::sourceUnreadable:
        return "unreadable";
    case PreflightReport::sourceReadable:
        return "readable";
    }
    return "";
}

void JsonTable(CJsonWriter& json, const TableCheck& check, bool sourceReadable)
{
    json.BeginObject().Key("table").String(check.table).Key("present").Bool(check.present);
    json.Key("missing_columns").BeginArray();
    for (const std::string& column : check.missingColumns)
        json.String(column);
    json.EndArray();
    json.Key("rows_now");
    check.rowsNow ? json.Number(*check.rowsNow) : json.Null();
    json.Key("migrated").Bool(check.migrated);
    // The key is left out when no count applies; null means that the table is migrated but its
    // rows in the file are not known.
    if (sourceReadable && check.migrated) {
        json.Key("rows_in_csb");
        check.rowsInCsb ? json.Number(*check.rowsInCsb) : json.Null();
    }
    json.EndObject();
}

// The same facts as the text, for scripts: kobalin-cli(1) gives the shape.
void PrintJson(const PreflightReport& report, const CInstallation& installation)
{
    CJsonWriter json;
    json.BeginObject().Key("installation").String(installation.Dir());
    json.Key("server").String(ServerWord(report.server));
    // The problem line has no line end, so it fits as a JSON value as it is; it includes the
    // remedy by default.
    if (report.server == PreflightReport::noSettings || report.server == PreflightReport::badSettings)
        json.Key("server_error").String(CfgProblemLine(installation, report.cfg));
    if (report.server == PreflightReport::unreachable)
        json.Key("server_error").GbkString(report.serverError);
    if (report.server == PreflightReport::connected) {
        json.Key("source").String(SourceWord(report.source)).Key("source_path").String(installation.CsbPath());
        if (report.source == PreflightReport::sourceUnreadable)
            json.Key("source_error").GbkString(report.sourceError);
        json.Key("tables").BeginArray();
        for (const TableCheck& check : report.tables)
            JsonTable(json, check, report.source == PreflightReport::sourceReadable);
        json.EndArray();
        json.Key("server_fine").Bool(report.ServerFine());
        json.Key("init").String(report.MigrationWorks() ? "migrate" : "restore");
        json.Key("filled_tables").BeginArray();
        for (const std::string& table : report.FilledTables())
            json.String(table);
        json.EndArray();
    }
    json.EndObject();
    PrintOut(json.Text());
}

}  // namespace

int RunCheck(const CInstallation& installation, bool json)
{
    WarnOfPassedOverTimeLimits(installation);
    const PreflightReport report = RunPreflightCheck(installation);
    if (json)
        PrintJson(report, installation);
    switch (report.server) {
    case PreflightReport::noSettings:
    case PreflightReport::badSettings:
        PrintErr(CfgProblemLine(installation, report.cfg) + "\n");
        return kExitNoServer;
    case PreflightReport::unreachable:
        PrintErr("server: cannot connect: ");
        PrintGbkErr(report.serverError + "\n");
        return kExitNoServer;
    case PreflightReport::connected:
        break;
    }
    if (!json) {
        PrintOut("server:     connected\n");
        PrintSource(report, installation);
        PrintOut("\n" + Cell("table", 11) + Cell("server", 40) + Cell("rows now", 10) + "rows in system.csb\n");
        for (const TableCheck& check : report.tables)
            PrintTable(check, report.source == PreflightReport::sourceReadable);
        PrintOutlook(report);
    } else if (!report.ServerFine()) {
        PrintErr("the server lacks tables or columns that the initialisation writes\n");
    }
    return report.ServerFine() ? kExitOk : kExitFailed;
}
