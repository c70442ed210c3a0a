/*
 * Holds, for each part of a run and each stage it can stop at, the exit code and the sentences
 * that go with it, in one constant table. A caller gets the row from StageOf, picks the sentence
 * that suits its kind of report and passes it through StageText, which puts in paths, table name
 * or settings problem. A new stage therefore needs a row for each part that can reach it; without
 * one it is reported as if nothing had failed. The restore rows have no sentence for a real run,
 * only for a rehearsal.
 */
#include "cli/FailureStages.h"

#include "cli/CfgReport.h"

#include <array>
#include <string_view>

namespace {

using S = Failure::Stage;
constexpr JobPart kMigration = JobPart::migration;
constexpr JobPart kRestore = JobPart::restore;

// Shared by the migration rows that end in a database error. The migration is a single
// transaction, so these sentences can say that nothing would be migrated, whichever table it
// stopped at.
constexpr const char* kStoppedWould = "would stop on a database error, nothing would be migrated";
constexpr const char* kStoppedAtCommit = "would fail at its COMMIT, nothing would be migrated";
// The restore commits table by table, so its sentences must say that the earlier tables stay
// restored.
constexpr const char* kRestoreStoppedWould =
    "would stop on a database error; the tables restored before would stay restored";
constexpr const char* kRestoreStoppedAtCommit = "would stop at table {table}, its COMMIT refused; the tables before "
                                                "it would stay restored, the tables after it untouched";

// Every stage of both jobs, once.
constexpr std::array kStages{
    FailureStage{kMigration, S::none, nullptr, kExitTableFailed, nullptr, nullptr, nullptr, false},
    FailureStage{kMigration, S::noSettings, "no_settings", kExitNoServer, "{cfg} does not exist",
                 "would not start: {cfg} does not exist", nullptr, false},
    FailureStage{kMigration, S::badSettings, "bad_settings", kExitNoServer, "{settings}", "would not start: {settings}",
                 nullptr, false},
    FailureStage{kMigration, S::noSource, "no_source", kExitTableFailed, "{csb} does not exist",
                 "would not start: {csb} does not exist", nullptr, false},
    FailureStage{kMigration, S::sourceChanged, "source_changed", kExitTableFailed,
                 "{csb} changed while it was read; nothing was migrated", "would fail: {csb} changed while it was read",
                 nullptr, false},
    FailureStage{kMigration, S::interrupted, "interrupted", kExitInterrupted, nullptr, "interrupted", nullptr, false},
    FailureStage{kMigration, S::serverOpen, "server_unreachable", kExitNoServer, "cannot connect to the server",
                 "would fail: cannot connect to the server", nullptr, true},
    FailureStage{kMigration, S::sourceOpen, "source_unreadable", kExitTableFailed, "cannot read system.csb",
                 "would fail: cannot read system.csb", nullptr, true},
    FailureStage{kMigration, S::tableCopy, "table_refused", kExitTableFailed,
                 "table {table} could not be copied, nothing was migrated",
                 "would fail at table {table}, nothing would be migrated", nullptr, true},
    FailureStage{kMigration, S::sourceRead, "database_error", kExitTableFailed,
                 "table {table} of system.csb could not be read", kStoppedWould, kStoppedAtCommit, true},
    FailureStage{kMigration, S::stopped, "database_error", kExitTableFailed, "its transaction failed", kStoppedWould,
                 kStoppedAtCommit, true},
    FailureStage{kMigration, S::lockLost, "database_error", kExitTableFailed, "its transaction failed", kStoppedWould,
                 kStoppedAtCommit, true},
    FailureStage{kRestore, S::none, nullptr, kExitNoServer, nullptr, nullptr, nullptr, false},
    FailureStage{kRestore, S::noSettings, "no_settings", kExitNoServer, nullptr, "would not start", nullptr, true},
    FailureStage{kRestore, S::serverOpen, "server_unreachable", kExitNoServer, nullptr,
                 "would fail: cannot connect to the server", nullptr, true},
    FailureStage{kRestore, S::tableLoad, "table_refused", kExitTableFailed, nullptr,
                 "would stop at table {table}; the tables before it would stay restored, the tables after it "
                 "untouched",
                 nullptr, true},
    FailureStage{kRestore, S::stopped, "database_error", kExitTableFailed, nullptr, kRestoreStoppedWould,
                 kRestoreStoppedAtCommit, true},
    FailureStage{kRestore, S::lockLost, "database_error", kExitTableFailed, nullptr, kRestoreStoppedWould,
                 kRestoreStoppedAtCommit, true},
};

// Replaces every occurrence of the name. The search resumes behind the inserted value, so a value
// that contains the name itself is not expanded again and the loop ends. In "would stop at table
// {table}; ..." the name is found at 20, and with the value "abc" the search goes on from 23.
void Fill(std::string& text, std::string_view name, const std::string& value)
{
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
        text.replace(at, name.size(), value);
}

}  // namespace

// A stage that is not one of the part's is read as none.
const FailureStage& StageOf(JobPart part, Failure::Stage stage)
{
    // Part and stage must both match, because stages such as stopped and serverOpen have a row in
    // each part, with different texts. The reference returned points into the constant table and
    // stays valid for the whole program.
    for (const FailureStage& row : kStages)
        if (row.part == part && row.stage == stage)
            return row;
    // This call ends only because each part has a row for none; without that row it would call
    // itself forever. For example, the restore has no sourceRead row, so that stage yields the
    // restore's none row, with no word and no sentence.
    return StageOf(part, S::none);
}

std::string StageText(const char* text, const CInstallation& installation, const Failure& failure)
{
    // A row's sentence may be nullptr, which gives an empty string.
    std::string filled = text == nullptr ? std::string() : text;
    Fill(filled, "{cfg}", installation.CfgPath());
    Fill(filled, "{csb}", installation.CsbPath());
    Fill(filled, "{table}", failure.table);
    // The settings line is built only when the sentence asks for it, as the bad_settings row does.
    // It is put in last, so names in braces inside it are not replaced by the steps above.
    if (filled.find("{settings}") != std::string::npos)
        Fill(filled, "{settings}", CfgProblemLine(installation, failure.cfg, {}, false));
    return filled;
}
