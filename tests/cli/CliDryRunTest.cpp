// kobalin-cli --dry-run against the real test databases: the report foresees what the run
// that follows does, to the exit code and the rows of every table, and the database, the
// log and standard error show no trace of a change.
#include "cli/CliInstallation.h"
#include "cli/CliRunner.h"
#include "settings/Settings.h"
#include "seed/RestoreScreen.h"
#include "db/CServerLock.h"
#include "support/CFileLock.h"
#include "support/TextCodec.h"
#include "common/LockHolder.h"
#include "common/TempDir.h"
#include "common/TestDatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>

namespace {

using testing::HasSubstr;
using testing::Not;

// One table's line of a dry run's report.
struct ReportedTable {
    std::string rowsNow;
    std::string rowsAfter;
    std::string outcome;
    bool operator==(const ReportedTable&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ReportedTable& t)
{
    return out << "{" << t.rowsNow << ", " << t.rowsAfter << ", " << t.outcome << "}";
}

// The table of the report: the lines after its header, up to the blank line that ends it.
std::map<std::string, ReportedTable> ReportedTables(const std::string& report)
{
    std::map<std::string, ReportedTable> tables;
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line) && line.rfind("table ", 0) != 0) {
    }
    const std::regex row(R"((\w+) +(\S+) +(\S+) +(.+))");
    while (std::getline(lines, line) && !line.empty()) {
        std::smatch m;
        if (std::regex_match(line, m, row))
            tables[m[1]] = {m[2], m[3], m[4]};
        else
            tables["unreadable line: " + line] = {};
    }
    return tables;
}

// The table of the JSON report, as the text's table reads.
std::map<std::string, ReportedTable> JsonTables(const nlohmann::json& report)
{
    const auto rows = [](const nlohmann::json& value) {
        return value.is_null() ? std::string("-") : std::to_string(value.get<long>());
    };
    std::map<std::string, ReportedTable> tables;
    for (const auto& t : report.at("tables")) {
        const std::string outcome = t.at("outcome");
        tables[t.at("table")] = {rows(t.at("rows_now")), rows(t.at("rows_after")),
                                 outcome == "not_reached" ? "not reached" : outcome};
    }
    return tables;
}

// What the log holds, as a terminal shows it (the log is GBK).
std::string LogText()
{
    const char* path = std::getenv("KOBALIN_LOG");
    if (path == nullptr || !std::filesystem::exists(path))
        return {};
    return GbkForTerminal(ReadFileBytes(path));
}

class CliDryRun : public CliInstallation {
protected:
    CliResult Run(std::vector<std::string> args, std::map<std::string, std::string> env = {})
    {
        args.insert(args.begin(), {"--dir", m_dir.path()});
        env["LC_ALL"] = "C.UTF-8";
        return RunCli({args, env, "", {}, {}});
    }

    // Every row of every table in the database, each with the table's name, sorted: the
    // whole content, in an order that does not depend on where the server keeps rows.
    std::vector<std::string> Dump() const
    {
        const std::string tablesQuery = TestDb().allTables;
        CDatabase db;
        db.OpenEx(ServerConnectString(m_settings));
        std::vector<std::string> dump;
        for (const Row& table : QueryRows(db, tablesQuery)) {
            dump.push_back("table " + table[0].value_or("?"));
            for (const Row& row : QueryRows(db, "SELECT * FROM " + table[0].value_or("?"))) {
                std::string line = table[0].value_or("?");
                for (const auto& value : row)
                    line += value ? "|'" + *value + "'" : "|NULL";
                dump.push_back(line);
            }
        }
        std::sort(dump.begin(), dump.end());
        return dump;
    }

    // The database's own bytes where it is a file (SQLite); empty for a server.
    std::string FileBytes() const { return TestDb().isFile ? ReadFileBytes(m_settings.database) : std::string(); }

    void Execute(const std::vector<std::string>& statements)
    {
        CDatabase db;
        db.OpenEx(ServerConnectString(m_settings));
        for (const std::string& statement : statements)
            db.ExecuteSQL(statement);
    }

    // The counts of the eleven tables as the report writes them: "-" for a missing table.
    std::map<std::string, std::string> CountsAsText() const
    {
        CDatabase db;
        db.OpenEx(ServerConnectString(m_settings));
        std::map<std::string, std::string> counts;
        for (const char* table : kTables) {
            try {
                counts[table] = QueryRows(db, std::string("SELECT COUNT(*) FROM ") + table).at(0).at(0).value();
            } catch (const std::exception&) {
                counts[table] = "-";
            }
        }
        return counts;
    }
};

// What a run looks like before it runs: a database state, a system.csb or none, the job.
struct Case {
    const char* name;
    const char* job;
    const char* csb;                // fixture placed as system.csb; null: none
    std::function<bool()> prepare;  // false: not possible on this database
    int exitCode;
    std::map<std::string, std::string> outcomes;  // per table; the others "unchanged"
    std::vector<std::string> said;                // in the report
};

std::map<std::string, std::string> All(const std::string& outcome)
{
    std::map<std::string, std::string> outcomes;
    for (const char* table : kTables)
        outcomes[table] = outcome;
    return outcomes;
}

std::map<std::string, std::string> Migrated()
{
    std::map<std::string, std::string> outcomes = All("migrated");
    outcomes["tables"] = "unchanged";
    return outcomes;
}

// A restore that stops at `table`: the tables before it restored, those after it not reached.
std::map<std::string, std::string> RestoreStoppedAt(const std::string& table)
{
    std::map<std::string, std::string> outcomes;
    const char* outcome = "restored";
    for (const RestoreRow& row : kRestoreOrder) {
        if (row.table == table)
            outcome = "fails";
        outcomes[row.table] = outcome;
        if (row.table == table)
            outcome = "not reached";
    }
    return outcomes;
}

std::map<std::string, std::string> With(std::map<std::string, std::string> outcomes, const std::string& table,
                                        const std::string& outcome)
{
    outcomes[table] = outcome;
    return outcomes;
}

// For each case: the dry run leaves the database as it was, byte for byte where it is a
// file; then the run itself ends with the exit code the dry run ended with and leaves in
// each table the rows the dry run foresaw.
TEST_F(CliDryRun, ForeseesTheRunThatFollows)
{
    const auto kEmpty = [] { return true; };
    const auto oldRows = [this] {
        Execute(OldRowStatements());
        return true;
    };
    const auto lotcateDropped = [this] {
        Execute({"DROP TABLE lotcate"});
        return true;
    };
    const auto refusedAtCommit = [this] { return RefuseCommitsAfterInsertInto(m_settings, "caipu"); };
    const std::string migrated = "migration of system.csb: would succeed, its ten tables copied in one transaction\n";
    const std::string restored = "restore of the built-in data: would succeed, each of the eleven tables in a "
                                 "transaction of its own\n";
    const std::vector<Case> cases = {
        {"init migrates", "init", "system.csb", kEmpty, 0, Migrated(), {migrated}},
        {"init migrates beside old rows", "init", "system.csb", oldRows, 0, Migrated(), {migrated}},
        {"init falls back on a duplicate key",
         "init",
         "system-dupkey.csb",
         kEmpty,
         3,
         All("restored"),
         {"migration of system.csb: would fail at table tableno, nothing would be migrated\n"
          "  statement: INSERT INTO tableno(",
          "the built-in data would be restored instead\n" + restored}},
        {"init restores without system.csb",
         "init",
         nullptr,
         oldRows,
         3,
         All("restored"),
         {"migration of system.csb: would not start: " + m_dir.file("system.csb") +
          " does not exist\n"
          "the built-in data would be restored instead\n" +
          restored}},
        {"migrate", "migrate", "system.csb", oldRows, 0, Migrated(), {migrated}},
        {"migrate fails on a duplicate key",
         "migrate",
         "system-dupkey.csb",
         kEmpty,
         4,
         With({}, "tableno", "fails"),
         {"would fail at table tableno"}},
        {"restore", "restore", nullptr, oldRows, 0, All("restored"), {restored}},
        {"restore stops at a missing table",
         "restore",
         nullptr,
         lotcateDropped,
         4,
         RestoreStoppedAt("lotcate"),
         {"restore of the built-in data: would stop at table lotcate; the tables before it would stay restored, "
          "the tables after it untouched\n  statement: DELETE FROM lotcate\n  error:     "}},
        {"init stops when the server refuses its commit",
         "init",
         "system.csb",
         refusedAtCommit,
         4,
         With(All("fails"), "tables", "unchanged"),
         {"migration of system.csb: would fail at its COMMIT, nothing would be migrated\n"
          "  error:     ERROR: refused at commit"}},
        {"restore stops when the server refuses a commit",
         "restore",
         nullptr,
         refusedAtCommit,
         4,
         RestoreStoppedAt("caipu"),
         {"restore of the built-in data: would stop at table caipu, its COMMIT refused; the tables before it would "
          "stay restored, the tables after it untouched\n  error:     ERROR: refused at commit"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ApplyDemoSchema(m_settings);
        std::filesystem::remove(m_dir.file("system.csb"));
        if (c.csb != nullptr)
            PlaceCsb(c.csb);
        if (!c.prepare()) {
            std::cout << "not possible on this database: " << c.name << "\n";
            continue;
        }
        std::filesystem::remove(std::getenv("KOBALIN_LOG"));
        const std::vector<std::string> before = Dump();
        const std::string bytesBefore = FileBytes();
        const std::map<std::string, std::string> countsBefore = CountsAsText();

        const CliResult dry = Run({c.job, "--dry-run"});
        EXPECT_EQ(dry.exitCode, c.exitCode) << dry.out << dry.err;
        EXPECT_EQ(Dump(), before);
        EXPECT_TRUE(FileBytes() == bytesBefore) << "the database file changed";
        EXPECT_EQ(dry.err, "");
        EXPECT_THAT(dry.out, Not(HasSubstr("成功")));
        EXPECT_THAT(dry.out, HasSubstr(std::string(c.job) + " would end with exit code " + std::to_string(c.exitCode) +
                                       "; nothing was changed\n"));
        EXPECT_EQ(LogText(), "");
        for (const std::string& words : c.said)
            EXPECT_THAT(dry.out, HasSubstr(words));
        const std::map<std::string, ReportedTable> reported = ReportedTables(dry.out);

        // The same facts for scripts: one JSON document, the same exit code, nothing changed.
        const CliResult json = Run({c.job, "--dry-run", "--json"});
        EXPECT_EQ(json.exitCode, c.exitCode) << json.err;
        EXPECT_EQ(Dump(), before);
        const auto report = nlohmann::json::parse(json.out, nullptr, false);
        ASSERT_FALSE(report.is_discarded()) << json.out;
        EXPECT_EQ(report.at("exit_code"), c.exitCode);
        EXPECT_EQ(report.at("job"), c.job);
        EXPECT_EQ(report.at("changed"), false);
        EXPECT_EQ(JsonTables(report), reported) << json.out;
        EXPECT_EQ(report.at("restore_instead"), dry.out.find("would be restored instead") != std::string::npos);

        const CliResult real = Run({c.job});
        EXPECT_EQ(real.exitCode, dry.exitCode) << real.err;
        std::map<std::string, ReportedTable> happened;
        for (const auto& [table, rows] : CountsAsText()) {
            const auto outcome = c.outcomes.find(table);
            happened[table] = {countsBefore.at(table), rows,
                               outcome == c.outcomes.end() ? "unchanged" : outcome->second};
        }
        EXPECT_EQ(reported, happened) << dry.out;
    }
}

// The fallback's reason is named as the migration's trace names it: the INSERT of the
// duplicate row and the server's words, exactly as the run then logs them.
TEST_F(CliDryRun, NamesTheStatementAndTheServersWords)
{
    PlaceCsb("system-dupkey.csb");
    std::filesystem::remove(std::getenv("KOBALIN_LOG"));
    std::filesystem::remove(std::getenv("KOBALIN_TRACE"));
    const CliResult dry = Run({"init", "--dry-run"});
    EXPECT_EQ(dry.exitCode, 3) << dry.err;
    EXPECT_EQ(LogText(), "");
    EXPECT_EQ(Run({"migrate"}).exitCode, 4);
    // The log: "Error: <the server's words>\n<the statement>\n\n".
    const std::string logged = LogText();
    const std::size_t statementAt = logged.find("\nINSERT INTO tableno(");
    ASSERT_NE(statementAt, std::string::npos) << logged;
    const std::string words = logged.substr(std::string("Error: ").size(), statementAt - 7);
    const std::string statement = logged.substr(statementAt + 1, logged.find('\n', statementAt + 1) - statementAt - 1);
    EXPECT_THAT(statement, HasSubstr("'003','三号包间'"));
    EXPECT_THAT(words, testing::ContainsRegex("duplicate key|UNIQUE constraint failed"));

    EXPECT_THAT(dry.out, HasSubstr("migration of system.csb: would fail at table tableno, nothing would be migrated\n"
                                   "  statement: " +
                                   statement + "\n"));
    std::string indented = words;
    for (std::size_t at = 0; (at = indented.find('\n', at)) != std::string::npos; at += 14)
        indented.replace(at, 1, "\n             ");
    EXPECT_THAT(dry.out, HasSubstr("  error:     " + indented + "\n"));
    EXPECT_THAT(dry.out, HasSubstr("the built-in data would be restored instead\n"));

    // The JSON report carries the same statement and the same words, as UTF-8.
    const auto report = nlohmann::json::parse(Run({"init", "--dry-run", "--json"}).out);
    const auto& failure = report.at("migration").at("failure");
    EXPECT_EQ(report.at("migration").at("succeeds"), false);
    EXPECT_EQ(failure.at("stage"), "table_refused");
    EXPECT_EQ(failure.at("table"), "tableno");
    EXPECT_EQ(failure.at("statement"), statement);
    EXPECT_EQ(failure.at("error"), words);
    EXPECT_EQ(report.at("restore_instead"), true);
    EXPECT_EQ(report.at("restore").at("succeeds"), true);

    // The trace gets what the run traces, between two lines that say it was a dry run.
    const std::string trace = GbkForTerminal(ReadFileBytes(std::getenv("KOBALIN_TRACE")));
    const std::size_t begin = trace.find("DRYRUN - init: every transaction is rolled back, nothing is kept\n");
    const std::size_t failed = trace.find("MOVE003 - Error: ", begin);
    const std::size_t end = trace.find("DRYRUN - init: ended, nothing was kept\n", failed);
    EXPECT_NE(begin, std::string::npos) << trace;
    EXPECT_NE(failed, std::string::npos) << trace;
    EXPECT_NE(end, std::string::npos) << trace;
}

// A dry run takes the run's lock like the run: refused while another run holds either part
// of it, and while it holds the lock no run starts.
TEST_F(CliDryRun, TakesTheRunLock)
{
    PlaceCsb("system.csb");
    const std::vector<std::string> before = Dump();
    {
        CFileLock installation;
        ASSERT_EQ(installation.TryLock(m_dir.path()), CFileLock::held);
        for (const char* job : {"init", "migrate", "restore"}) {
            const CliResult r = Run({job, "--dry-run"});
            EXPECT_EQ(r.exitCode, 8) << job << r.err;
            EXPECT_THAT(r.err, HasSubstr("another initialisation is running in " + m_dir.path())) << job;
            EXPECT_EQ(r.out, "") << job;
        }
    }
    if (TestDb().hasServerLock) {
        CServerLock server;
        ASSERT_EQ(server.TryLock(ServerConnectString(m_settings), 15), CServerLock::held);
        for (const char* job : {"init", "migrate", "restore"}) {
            const CliResult r = Run({job, "--dry-run"});
            EXPECT_EQ(r.exitCode, 8) << job << r.err;
            EXPECT_THAT(r.err, HasSubstr(TestDb().runLockHeldElsewhereAnswer.empty()
                                             ? "another initialisation is running on the same database"
                                             : "another initialisation may be running on the same database"))
                << job;
        }
    }
    EXPECT_EQ(Dump(), before);

    if (!TestDb().showsLockWaits)
        return;  // no session can be seen waiting for a lock
    // The dry run waits for a table another session holds; meanwhile the run is refused,
    // and Ctrl-C ends the dry run as it ends the run.
    std::optional<LockHolder> table(std::in_place, m_settings, "lotcate");
    CliResult refused;
    const CliResult dry = RunCli({{"--dir", m_dir.path(), "restore", "--dry-run"},
                                  {{"LC_ALL", "C.UTF-8"}, {"KOBALIN_QUERY_TIMEOUT", "600"}},
                                  "",
                                  [&](const std::string&) { return ASessionWaitsForALock(m_settings, "lotcate"); },
                                  [&](int pid) {
                                      refused = Run({"restore"});
                                      ::kill(pid, SIGINT);
                                  }});
    table.reset();
    EXPECT_EQ(refused.exitCode, 8) << refused.err;
    EXPECT_EQ(dry.exitCode, 130) << dry.out << dry.err;
    EXPECT_THAT(dry.err, HasSubstr("interrupted"));
    EXPECT_EQ(dry.out, "");
    EXPECT_EQ(Dump(), before);
}

// Before it reaches the server a dry run checks what the run checks, and ends as it ends.
TEST_F(CliDryRun, EndsAsTheRunWhenItCannotStart)
{
    struct Start {
        const char* name;
        const char* job;
        std::function<void()> make;
    };
    const std::vector<Start> starts = {
        {"no system.csb to migrate", "migrate", [] {}},
        {"no system.cfg", "init", [this] { std::filesystem::remove(m_dir.file("system.cfg")); }},
        {"no server name", "restore",
         [this] {
             WriteSettings(m_dir.file("system.cfg"), {"", "d", "u", ""});
         }},
    };
    for (const Start& s : starts) {
        SCOPED_TRACE(s.name);
        s.make();
        const CliResult dry = Run({s.job, "--dry-run"});
        const CliResult real = Run({s.job});
        EXPECT_EQ(dry.exitCode, real.exitCode);
        EXPECT_EQ(dry.err, real.err);
        EXPECT_EQ(dry.out, "");
    }
}

// Where the run could not keep its snapshot (a folder that cannot be made, a table that cannot
// be read in time), the dry run says so and ends with 9 as the run does, both changing
// nothing; told to keep none, both go ahead.
TEST_F(CliDryRun, ForeseesASnapshotThatCannotBeKept)
{
    const std::string underAFile = m_dir.file("system.cfg") + "/snapshots";
    struct SnapshotCase {
        const char* name;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        const char* lockedTable;  // held by another session throughout; PostgreSQL only
        int exitCode;
    };
    const SnapshotCase cases[] = {
        {"folder under a file", {"restore"}, {{"KOBALIN_SNAPSHOT_DIR", underAFile}}, nullptr, 9},
        {"none kept", {"restore", "--no-snapshot"}, {{"KOBALIN_SNAPSHOT_DIR", underAFile}}, nullptr, 0},
        {"a table not read in time", {"restore"}, {{"KOBALIN_QUERY_TIMEOUT", "1"}}, "syspara", 9},
    };
    for (const SnapshotCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.lockedTable != nullptr && !TestDb().readersWaitForALock)
            continue;  // readers go through a writer there
        ApplyDemoSchema(m_settings);
        std::optional<LockHolder> lock;
        if (c.lockedTable != nullptr)
            lock.emplace(m_settings, c.lockedTable);
        std::vector<std::string> dryArgs = c.args;
        dryArgs.insert(dryArgs.begin() + 1, "--dry-run");
        const CliResult dry = Run(dryArgs, c.env);
        EXPECT_EQ(dry.exitCode, c.exitCode) << dry.out << dry.err;
        if (c.exitCode == 9) {
            EXPECT_THAT(dry.out,
                        HasSubstr("the run could not keep a copy of the current data and would change nothing"));
            EXPECT_THAT(dry.out, HasSubstr("would end with exit code 9; nothing was changed"));
        }
        const CliResult real = Run(c.args, c.env);
        lock.reset();
        EXPECT_EQ(real.exitCode, c.exitCode) << real.err;
        EXPECT_EQ(CountRows(m_settings, "syspara"), c.exitCode == 0 ? 479 : 0);
    }
}

}  // namespace
