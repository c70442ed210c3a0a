#include "cli/DryRunReport.h"

#include "cli/CfgReport.h"
#include "cli/Console.h"
#include "cli/ExitCodes.h"
#include "cli/JobExitCodes.h"
#include "migrate/MigrationPlan.h"
#include "seed/RestorePlan.h"
#include "support/Result.h"

#include "support/CJsonWriter.h"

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
    case MigrateFailure::interrupted:
        PrintOut("migration of system.csb: interrupted\n");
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
    if (report.job == DataJob::init)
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

const char* MigrateStageWord(MigrateFailure::Stage stage)
{
    switch (stage) {
    case MigrateFailure::none:
    case MigrateFailure::stopped:
        break;
    case MigrateFailure::noSettings:
        return "no_settings";
    case MigrateFailure::badSettings:
        return "bad_settings";
    case MigrateFailure::noSource:
        return "no_source";
    case MigrateFailure::sourceChanged:
        return "source_changed";
    case MigrateFailure::interrupted:
        return "interrupted";
    case MigrateFailure::serverOpen:
        return "server_unreachable";
    case MigrateFailure::sourceOpen:
        return "source_unreadable";
    case MigrateFailure::tableCopy:
        return "table_refused";
    }
    return "database_error";
}

const char* RestoreStageWord(RestoreFailure::Stage stage)
{
    switch (stage) {
    case RestoreFailure::none:
        break;
    case RestoreFailure::noSettings:
        return "no_settings";
    case RestoreFailure::serverOpen:
        return "server_unreachable";
    case RestoreFailure::tableLoad:
        return "table_refused";
    }
    return "database_error";
}

void JsonText(CJsonWriter& json, const char* key, const std::string& gbk)
{
    json.Key(key);
    gbk.empty() ? json.Null() : json.GbkString(gbk);
}

// What stopped a part of the run: where, the statement and the database's words. A failure
// with neither a stage nor a database error of the run is none (null).
void JsonFailure(CJsonWriter& json, const char* stage, const std::string& table, const std::string& statement,
                 const std::string& error, bool atCommit)
{
    json.BeginObject().Key("stage").String(stage).Key("at_commit").Bool(atCommit);
    JsonText(json, "table", table);
    JsonText(json, "statement", statement);
    JsonText(json, "error", error);
    json.EndObject();
}

void JsonMigration(CJsonWriter& json, const DryRunReport& report)
{
    const MigrateFailure& failure = report.run.migrateFailure;
    json.Key("migration");
    if (report.job == DataJob::restore) {
        json.Null();
        return;
    }
    const bool succeeds = report.run.migrateResult == 1;
    const bool stoppedByDatabase = failure.stage == MigrateFailure::none || failure.stage == MigrateFailure::stopped;
    json.BeginObject().Key("succeeds").Bool(succeeds).Key("failure");
    if (succeeds || (stoppedByDatabase && !report.run.databaseError))
        json.Null();
    else if (stoppedByDatabase)
        JsonFailure(json, "database_error", failure.table, {}, report.databaseError, !report.refusedAtCommit.empty());
    else
        JsonFailure(json, MigrateStageWord(failure.stage), failure.table, failure.statement, failure.reason, false);
    json.EndObject();
}

void JsonRestore(CJsonWriter& json, const DryRunReport& report)
{
    const RestoreFailure& failure = report.restoreFailure;
    json.Key("restore");
    if (!report.run.restoreRan) {
        json.Null();
        return;
    }
    const bool succeeds = report.run.restoreResult == 1;
    json.BeginObject().Key("succeeds").Bool(succeeds).Key("failure");
    if (succeeds || (failure.stage == RestoreFailure::none && !report.run.databaseError))
        json.Null();
    else if (failure.stage == RestoreFailure::none)
        JsonFailure(json, "database_error",
                    report.refusedAtCommit.empty() ? std::string() : report.refusedAtCommit.front(), {},
                    report.databaseError, !report.refusedAtCommit.empty());
    else
        JsonFailure(json, RestoreStageWord(failure.stage), failure.table, failure.statement, failure.reason, false);
    json.EndObject();
}

void JsonRows(CJsonWriter& json, const char* key, const std::optional<long>& rows)
{
    json.Key(key);
    rows ? json.Number(*rows) : json.Null();
}

}  // namespace

int DryRunExitCode(const DryRunReport& report)
{
    return report.snapshot.status == SnapshotTaken::failed ? kExitNotKept : RunExitCode(report.job, report.run);
}

int PresentDryRun(const CInstallation& installation, const DryRunReport& report)
{
    const int code = DryRunExitCode(report);
    PrintOut(std::string("dry run of ") + DataJobName(report.job) +
             ": the run's statements ran on the server, every transaction rolled back\n\n");
    if (report.snapshot.status == SnapshotTaken::failed) {
        PrintOut("the run could not keep a copy of the current data and would change nothing: ");
        PrintOut((report.snapshot.file ? report.snapshot.Reason() : report.snapshot.WhatFailed()) + "\n");
        PrintDetail("error:", report.snapshot.error);
    } else {
        if (report.job != DataJob::restore)
            PrintMigration(installation, report);
        PrintRestore(report);
    }
    PrintOut("\n" + Cell("table", 11) + Cell("rows now", 10) + Cell("rows after", 12) + "outcome\n");
    for (const DryRunTable& table : report.tables)
        PrintOut(Cell(table.table, 11) + Cell(Rows(table.rowsNow), 10) + Cell(Rows(table.rowsAfter), 12) +
                 OutcomeText(table.outcome) + "\n");
    PrintOut("\n" + std::string(DataJobName(report.job)) + " would end with exit code " +
             std::to_string(code) + "; nothing was changed\n");
    return code;
}

int PresentDryRunJson(const CInstallation& installation, const DryRunReport& report)
{
    const int code = DryRunExitCode(report);
    CJsonWriter json;
    json.BeginObject().Key("installation").String(installation.Dir());
    json.Key("job").String(DataJobName(report.job)).Key("changed").Bool(false);
    json.Key("snapshot_kept").Bool(report.snapshot.status != SnapshotTaken::failed);
    JsonMigration(json, report);
    json.Key("restore_instead").Bool(report.job == DataJob::init && report.run.restoreRan);
    JsonRestore(json, report);
    json.Key("tables").BeginArray();
    for (const DryRunTable& table : report.tables) {
        json.BeginObject().Key("table").String(table.table);
        JsonRows(json, "rows_now", table.rowsNow);
        JsonRows(json, "rows_after", table.rowsAfter);
        json.Key("outcome")
            .String(table.outcome == DryRunTable::notReached ? "not_reached" : OutcomeText(table.outcome))
            .EndObject();
    }
    json.EndArray().Key("exit_code").Number(code).EndObject();
    PrintOut(json.Text());
    return code;
}
