/*
 * Turns a finished rehearsal into output, as text for a reader or as one JSON document, without
 * touching the database itself. Both presenters first settle the exit code through DryRunExitCode,
 * print it as part of the result and return it. For a part of the run that did not succeed, both
 * look up its row with StageOf: the text takes the row's sentence, the JSON its short word. A copy
 * of the data that could not be kept replaces the paragraphs on migration and restore in the text,
 * while the JSON writes those keys in either case.
 */
#include "cli/DryRunReport.h"

#include "cli/Console.h"
#include "cli/ExitCodes.h"
#include "cli/FailureStages.h"
#include "cli/JobExitCodes.h"
#include "migrate/MigrationPlan.h"
#include "seed/RestorePlan.h"

#include "support/CJsonWriter.h"

namespace {

// The switch has no default, so a compiler can warn when an outcome is added without a word; a
// value outside the enumeration reads as "unchanged". The JSON uses these words too, except for
// notReached.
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

// Pads to a column's width, counted in bytes. A text that fills the column or overruns it still
// gets one space, so it never touches the next cell: 11 characters in a column of 11 become 12 and
// shift the rest of that row by one. The size test also keeps the unsigned subtraction from
// wrapping around.
std::string Cell(const std::string& text, std::size_t width)
{
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

// A count that is absent shows as "-", which keeps it apart from a table with 0 rows.
std::string Rows(const std::optional<long>& rows) { return rows ? std::to_string(*rows) : "-"; }

// Two spaces and "statement:" make 12 characters, so 13 leaves one space before the text; a longer
// label needs a larger value here.
constexpr std::size_t kDetailIndent = 13;

// A labelled GBK text of the database, its records one to a line under one another.
void PrintDetail(const char* label, const std::string& gbk)
{
    // With no text the label is left out as well.
    if (gbk.empty())
        return;
    std::string text;
    // Going byte by byte does not split a GBK character, because its second byte is never a
    // carriage return, a line feed or a space.
    for (const char c : gbk) {
        if (c == '\r')
            continue;
        text += c;
        if (c == '\n')
            text += std::string(kDetailIndent, ' ');
    }
    // A final line feed has already added the next line's indent, so both are stripped:
    // "a\r\nb\r\n" ends as "a", a line feed, 13 spaces and "b". The single line feed is then put
    // back when printing.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n'))
        text.pop_back();
    // Label and text go out in two calls because they are in different encodings, UTF-8 and GBK.
    PrintOut(Cell(std::string("  ") + label, kDetailIndent));
    PrintGbkOut(text + "\n");
}

// The line of the stage a job would stop at, after the job's name, with the statement and the
// database's words under it; nothing when it would not stop.
void PrintStage(const CInstallation& installation, const DryRunReport& report, JobPart part, const char* job)
{
    const Failure& failure = part == JobPart::migration ? report.run.migration : report.run.restore;
    const FailureStage& stage = StageOf(part, failure.stage);
    // The refusal is recorded once for the whole report, so this part must itself have stopped
    // before it is taken as the cause. A row without a COMMIT sentence keeps its ordinary one.
    const bool atCommit = failure.Stopped() && !report.refusedAtCommit.empty() && stage.wouldAtCommit != nullptr;
    const char* line = atCommit ? stage.wouldAtCommit : stage.would;
    // Only the rows of stage none have no sentence.
    if (line == nullptr)
        return;
    PrintOut(std::string(job) + ": " + StageText(line, installation, failure) + "\n");
    if (!stage.words)
        return;
    PrintDetail("statement:", failure.statement);
    PrintDetail("error:", failure.reason);
}

void PrintMigration(const CInstallation& installation, const DryRunReport& report)
{
    if (report.run.state == InitDataOutcome::migrated) {
        // "Ten" is spelled out in the sentence, so a change in the number of tables breaks the
        // build until the wording is changed with it.
        static_assert(kMigratedTableCount == 10, "the line counts the tables in words");
        PrintOut("migration of system.csb: would succeed, its ten tables copied in one transaction\n");
        return;
    }
    PrintStage(installation, report, JobPart::migration, "migration of system.csb");
}

// Prints nothing when no restore was rehearsed. In an init job a restore means the migration was
// given up, hence the linking line before the result.
void PrintRestore(const CInstallation& installation, const DryRunReport& report)
{
    if (!report.run.RestoreRan())
        return;
    if (report.job == DataJob::init)
        PrintOut("the built-in data would be restored instead\n");
    if (report.run.state == InitDataOutcome::restored) {
        static_assert(kRestorePlan.size() == 11, "the line counts the tables in words");
        PrintOut("restore of the built-in data: would succeed, each of the eleven tables in a transaction of its "
                 "own\n");
        return;
    }
    PrintStage(installation, report, JobPart::restore, "restore of the built-in data");
}

// Writes the key even for an empty text, with null as its value, so a failure object has the same
// keys at every stage.
void JsonText(CJsonWriter& json, const char* key, const std::string& gbk)
{
    json.Key(key);
    gbk.empty() ? json.Null() : json.GbkString(gbk);
}

// What stopped a part of the run: its stage, where, the statement and the database's words;
// none (null) when it did not stop.
void JsonFailure(CJsonWriter& json, const DryRunReport& report, JobPart part, bool succeeds)
{
    const Failure& failure = part == JobPart::migration ? report.run.migration : report.run.restore;
    const FailureStage& stage = StageOf(part, failure.stage);
    // The caller has already written the key "failure", so each path here must write exactly one
    // value. A part that did not succeed but has stage none gets null too, so "succeeds" false
    // does not guarantee a failure object.
    if (succeeds || stage.word == nullptr) {
        json.Null();
        return;
    }
    const bool atCommit = failure.Stopped() && !report.refusedAtCommit.empty();
    json.BeginObject().Key("stage").String(stage.word).Key("at_commit").Bool(atCommit);
    JsonText(json, "table", failure.table);
    JsonText(json, "statement", failure.statement);
    JsonText(json, "error", failure.reason);
    json.EndObject();
}

void JsonMigration(CJsonWriter& json, const DryRunReport& report)
{
    json.Key("migration");
    if (report.job == DataJob::restore) {
        json.Null();
        return;
    }
    const bool succeeds = report.run.state == InitDataOutcome::migrated;
    json.BeginObject().Key("succeeds").Bool(succeeds).Key("failure");
    JsonFailure(json, report, JobPart::migration, succeeds);
    json.EndObject();
}

void JsonRestore(CJsonWriter& json, const DryRunReport& report)
{
    json.Key("restore");
    if (!report.run.RestoreRan()) {
        json.Null();
        return;
    }
    const bool succeeds = report.run.state == InitDataOutcome::restored;
    json.BeginObject().Key("succeeds").Bool(succeeds).Key("failure");
    JsonFailure(json, report, JobPart::restore, succeeds);
    json.EndObject();
}

void JsonRows(CJsonWriter& json, const char* key, const std::optional<long>& rows)
{
    json.Key(key);
    rows ? json.Number(*rows) : json.Null();
}

}  // namespace

// A copy that could not be kept decides the code before the run's own result is looked at, giving
// 9; with any other snapshot status RunExitCode decides.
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
        // The snapshot's file flag selects which of the two descriptions is printed; the error
        // text follows on its own labelled line if there is one.
        PrintOut((report.snapshot.file ? report.snapshot.Reason() : report.snapshot.WhatFailed()) + "\n");
        PrintDetail("error:", report.snapshot.error);
    } else {
        if (report.job != DataJob::restore)
            PrintMigration(installation, report);
        PrintRestore(installation, report);
    }
    // The widths 11, 10 and 12 are repeated for the rows below and must be changed in both places
    // to keep the columns aligned.
    PrintOut("\n" + Cell("table", 11) + Cell("rows now", 10) + Cell("rows after", 12) + "outcome\n");
    for (const DryRunTable& table : report.tables)
        PrintOut(Cell(table.table, 11) + Cell(Rows(table.rowsNow), 10) + Cell(Rows(table.rowsAfter), 12) +
                 OutcomeText(table.outcome) + "\n");
    PrintOut("\n" + std::string(DataJobName(report.job)) + " would end with exit code " + std::to_string(code) +
             "; nothing was changed\n");
    return code;
}

int PresentDryRunJson(const CInstallation& installation, const DryRunReport& report)
{
    const int code = DryRunExitCode(report);
    CJsonWriter json;
    json.BeginObject().Key("installation").String(installation.Dir());
    json.Key("job").String(DataJobName(report.job)).Key("changed").Bool(false);
    // Only a failed copy makes this false; with snapshots switched off it is true as well.
    json.Key("snapshot_kept").Bool(report.snapshot.status != SnapshotTaken::failed);
    JsonMigration(json, report);
    // True only for init: a job that was a restore from the start reports false here although its
    // restore ran.
    json.Key("restore_instead").Bool(report.job == DataJob::init && report.run.RestoreRan());
    JsonRestore(json, report);
    json.Key("tables").BeginArray();
    for (const DryRunTable& table : report.tables) {
        json.BeginObject().Key("table").String(table.table);
        JsonRows(json, "rows_now", table.rowsNow);
        JsonRows(json, "rows_after", table.rowsAfter);
        // The text's "not reached" contains a space, so the JSON spells that one outcome with an
        // underscore; the other words are shared.
        json.Key("outcome")
            .String(table.outcome == DryRunTable::notReached ? "not_reached" : OutcomeText(table.outcome))
            .EndObject();
    }
    json.EndArray().Key("exit_code").Number(code).EndObject();
    PrintOut(json.Text());
    return code;
}
