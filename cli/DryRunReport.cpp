#include "cli/DryRunReport.h"

#include "cli/CfgReport.h"
#include "cli/Console.h"
#include "cli/ExitCodes.h"
#include "cli/JobExitCodes.h"
#include "migrate/MigrationPlan.h"
#include "seed/RestorePlan.h"
#include "support/Result.h"

namespace {

const char* OutcomeText(DryRunTable::Outcome outcome)
{
    switch (outcome) {
    case DryRunTable::migrated:
        return "migrated";
    case DryRunTable::restored:
        return "restored";
    case DryRunTable::fails:
        return "fails";
    case DryRunTable::notReached:
        return "not reached";
    case DryRunTable::unchanged:
        break;
    }
    return "unchanged";
}

std::string Cell(const std::string& text, std::size_t width)
{
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

std::string Rows(const std::optional<long>& rows) { return rows ? std::to_string(*rows) : "-"; }

constexpr std::size_t kDetailIndent = 13;

// A labelled GBK text of the database, its records one to a line under one another.
void PrintDetail(const char* label, const std::string& gbk)
{
    if (gbk.empty())
        return;
    std::string text;
    for (const char c : gbk) {
        if (c == '\r')
            continue;
        text += c;
        if (c == '\n')
            text += std::string(kDetailIndent, ' ');
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n'))
        text.pop_back();
    PrintOut(Cell(std::string("  ") + label, kDetailIndent));
    PrintGbkOut(text + "\n");
}

void PrintMigration(const CInstallation& installation, const DryRunReport& report)
{
    const MigrateFailure& failure = report.run.migrateFailure;
    if (report.run.migrateResult == kResultOk) {
        static_assert(kMigratedTableCount == 10, "the line counts the tables in words");
        PrintOut("migration of system.csb: would succeed, its ten tables copied in one transaction\n");
        return;
    }
    switch (failure.stage) {
    case MigrateFailure::none:
    case MigrateFailure::stopped:
        if (!report.run.databaseError)
            return;
        PrintOut(report.refusedAtCommit.empty()
                     ? "migration of system.csb: would stop on a database error, nothing would be migrated\n"
                     : "migration of system.csb: would fail at its COMMIT, nothing would be migrated\n");
        PrintDetail("error:", report.databaseError);
        return;
    case MigrateFailure::noSettings:
        PrintOut("migration of system.csb: would not start: " + installation.CfgPath() + " does not exist\n");
        return;
    case MigrateFailure::badSettings:
        PrintOut("migration of system.csb: would not start: " + CfgProblemLine(installation, failure.cfg, {}, false) +
                 "\n");
        return;
    case MigrateFailure::noSource:
        PrintOut("migration of system.csb: would not start: " + installation.CsbPath() + " does not exist\n");
        return;
    case MigrateFailure::sourceChanged:
        PrintOut("migration of system.csb: would fail: " + installation.CsbPath() + " changed while it was read\n");
        return;
    case MigrateFailure::serverOpen:
        PrintOut("migration of system.csb: would fail: cannot connect to the server\n");
        break;
    case MigrateFailure::sourceOpen:
        PrintOut("migration of system.csb: would fail: cannot read system.csb\n");
        break;
    case MigrateFailure::tableCopy:
        PrintOut("migration of system.csb: would fail at table " + failure.table + ", nothing would be migrated\n");
        PrintDetail("statement:", failure.statement);
        break;
    }
    PrintDetail("error:", failure.reason);
}

void PrintRestore(const DryRunReport& report)
{
    if (!report.run.restoreRan)
        return;
    if (report.job == DryRunJob::init)
        PrintOut("the built-in data would be restored instead\n");
    const RestoreFailure& failure = report.restoreFailure;
    if (report.run.restoreResult == kResultOk) {
        static_assert(kRestorePlan.size() == 11, "the line counts the tables in words");
        PrintOut("restore of the built-in data: would succeed, each of the eleven tables in a transaction of its "
                 "own\n");
        return;
    }
    switch (failure.stage) {
    case RestoreFailure::none:
        if (!report.run.databaseError)
            return;
        PrintOut(report.refusedAtCommit.empty()
                     ? std::string("restore of the built-in data: would stop on a database error; the tables "
                                   "restored before would stay restored\n")
                     : "restore of the built-in data: would stop at table " + report.refusedAtCommit.front() +
                           ", its COMMIT refused; the tables before it would stay restored, the tables after it "
                           "untouched\n");
        PrintDetail("error:", report.databaseError);
        return;
    case RestoreFailure::noSettings:
        PrintOut("restore of the built-in data: would not start\n");
        break;
    case RestoreFailure::serverOpen:
        PrintOut("restore of the built-in data: would fail: cannot connect to the server\n");
        break;
    case RestoreFailure::tableLoad:
        PrintOut("restore of the built-in data: would stop at table " + failure.table +
                 "; the tables before it would stay restored, the tables after it untouched\n");
        PrintDetail("statement:", failure.statement);
        break;
    }
    PrintDetail("error:", failure.reason);
}

}  // namespace

int DryRunExitCode(const DryRunReport& report)
{
    const InitDataOutcome& run = report.run;
    if (run.databaseError)
        return kExitTableFailed;
    switch (report.job) {
    case DryRunJob::migrate:
        return run.migrateResult == kResultOk ? kExitOk : MigrateExitCode(run.migrateFailure.stage);
    case DryRunJob::restore:
        return RestoreExitCode(run.restoreResult);
    case DryRunJob::init:
        break;
    }
    return InitExitCode(run);
}

int PresentDryRun(const CInstallation& installation, const DryRunReport& report)
{
    const int code = DryRunExitCode(report);
    PrintOut(std::string("dry run of ") + DryRunJobName(report.job) +
             ": the run's statements ran on the server, every transaction rolled back\n\n");
    if (report.job != DryRunJob::restore)
        PrintMigration(installation, report);
    PrintRestore(report);
    PrintOut("\n" + Cell("table", 11) + Cell("rows now", 10) + Cell("rows after", 12) + "outcome\n");
    for (const DryRunTable& table : report.tables)
        PrintOut(Cell(table.table, 11) + Cell(Rows(table.rowsNow), 10) + Cell(Rows(table.rowsAfter), 12) +
                 OutcomeText(table.outcome) + "\n");
    PrintOut("\n" + std::string(DryRunJobName(report.job)) + " would end with exit code " +
             std::to_string(code) + "; nothing was changed\n");
    return code;
}
