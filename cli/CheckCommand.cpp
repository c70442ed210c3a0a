#include "cli/CfgReport.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitCodes.h"

#include "jobs/PreflightCheck.h"

namespace {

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
        PrintGbkOut(report.sourceError + "\n");
        return;
    case PreflightReport::sourceReadable:
        PrintOut("system.csb: " + installation.CsbPath() + "\n");
        return;
    }
}

void PrintTable(const TableCheck& check, bool sourceReadable)
{
    std::string fromCsb = "-";
    if (sourceReadable && check.migrated) {
        fromCsb = check.rowsInCsb ? std::to_string(*check.rowsInCsb) : "unreadable, the migration will fail";
        if (check.rowsNow.value_or(0) > 0 && check.rowsInCsb.value_or(0) > 0)
            fromCsb += " (added to the rows there)";
    }
    PrintOut(Cell(check.table, 11) + Cell(check.problem.empty() ? "ok" : check.problem, 40) +
             Cell(check.rowsNow ? std::to_string(*check.rowsNow) : "-", 10) + fromCsb + "\n");
}

void PrintOutlook(const PreflightReport& report)
{
    const std::string filled = report.FilledTables();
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

}  // namespace

int RunCheck(const CInstallation& installation)
{
    const PreflightReport report = RunPreflightCheck(installation);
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
    PrintOut("server:     connected\n");
    PrintSource(report, installation);
    PrintOut("\n" + Cell("table", 11) + Cell("server", 40) + Cell("rows now", 10) + "rows in system.csb\n");
    for (const TableCheck& check : report.tables)
        PrintTable(check, report.source == PreflightReport::sourceReadable);
    PrintOutlook(report);
    return report.ServerFine() ? kExitOk : kExitFailed;
}
