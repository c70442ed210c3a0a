// The jobs against what an operator would type instead, on a TDS server (SQL Server's
// protocol) through FreeTDS as it is registered for production, measured in one run: the
// migration of system-big.csb against mdb-export -I sybase of the ten tables in one
// transaction, one batch, through FreeTDS's tsql; the restore against tsql of its own
// statements in its eleven transactions; beside them, where the time goes: the migration
// against tsql of the same INSERTs from a file (the server alone), the restore without its
// snapshot, and what a new session costs; the snapshot and the undo of system-big.csb's rows.
// Prints its section of docs/bench.md.
//
//   kobalin_tdsbench KOBALIN_CLI [RUNS]
//
// The server is the tests' one: KOBALIN_TEST_TDS_SERVER (host,port), KOBALIN_TEST_TDS_ADMIN_USER
// and KOBALIN_TEST_TDS_ADMIN_PASSWORD. Its database kobalin_bench is made when missing, and
// its eleven tables are made again before every run. Every job runs as a child process:
// kobalin-cli, or bash running mdb-export | tsql, or tsql of a script.
#include "BenchProcess.h"
#include "RestoreScript.h"

#include "common/TempDir.h"
#include "migrate/MigrationPlan.h"
#include "common/TestDatabase.h"
#include "db/CDatabase.h"
#include "db/OdbcDriver.h"
#include "settings/Settings.h"
#include "support/TextCodec.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr const char* kDatabase = "kobalin_bench";

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// A word for bash, whatever it holds.
std::string ShellWord(const std::string& word)
{
    std::string quoted = "'";
    for (const char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

class TdsBench {
public:
    TdsBench(std::string cli, int runs) : m_cli(std::move(cli)), m_runs(runs)
    {
        const std::string address = Env("KOBALIN_TEST_TDS_SERVER");
        const std::size_t comma = address.find(',');
        m_host = address.substr(0, comma);
        m_port = comma == std::string::npos ? "1433" : address.substr(comma + 1);
        m_user = Env("KOBALIN_TEST_TDS_ADMIN_USER");
        m_password = Env("KOBALIN_TEST_TDS_ADMIN_PASSWORD");
    }

    void Run();

private:
    std::string ConnectString(const std::string& database) const
    {
        return "Driver={SQL Server};Server=" + m_host + ";Port=" + m_port + ";Database=" + database + ";Uid=" + m_user +
               ";pwd=" + m_password + ";";
    }
    void Prepare();
    void ResetSchema() const;
    long Count(const std::string& table) const;
    ChildEnv BaseEnv() const;
    std::string Installation(const std::string& name, const std::string& fixture) const;
    Outcome Kobalin(const std::string& installation, const char* job,
                    const std::vector<std::string>& options = {}) const;
    Outcome Tsql(const std::string& input) const;
    Outcome ManualMigration(const std::string& csb) const;
    std::string ExportedInserts(const std::string& csb) const;
    void Line(const std::string& job, const std::vector<Outcome>& ours, const std::vector<Outcome>& manual,
              double goal) const;
    template <typename Ours, typename Manual>
    void Compare(const std::string& job, double goal, Ours ours, Manual manual) const
    {
        std::vector<Outcome> oursRuns;
        std::vector<Outcome> manualRuns;
        for (int i = 0; i < m_runs; ++i) {
            ResetSchema();
            oursRuns.push_back(ours());
            ResetSchema();
            manualRuns.push_back(manual());
        }
        Line(job, oursRuns, manualRuns, goal);
    }
    void SessionCosts() const;
    void SnapshotAndUndo(const std::string& big, const std::string& small) const;

    const std::string m_cli;
    const int m_runs;
    std::string m_host;
    std::string m_port;
    std::string m_user;
    std::string m_password;
    TempDir m_work;
    std::string m_restoreSql;
    std::size_t m_restoreStatements = 0;
    std::vector<std::string> m_schema;
};

void TdsBench::Prepare()
{
    CDatabase master;
    master.OpenEx(ConnectString("master"));
    if (QueryRows(master, std::string("SELECT 1 FROM sys.databases WHERE name = '") + kDatabase + "'").empty())
        master.ExecuteSQL(std::string("CREATE DATABASE ") + kDatabase);
    // The demo schema, its tables named with their schema where they are dropped: one server
    // (Babelfish) takes a bare `tables` there for its catalogue's view.
    for (std::string statement :
         SplitSqlScript(ReadFileBytes(std::string(KOBALIN_SOURCE_DIR) + "/res/demo-schema.sql"))) {
        const std::string drop = "DROP TABLE IF EXISTS ";
        if (statement.rfind(drop, 0) == 0)
            statement.insert(drop.size(), "dbo.");
        m_schema.push_back(statement);
    }
    // tsql speaks the terminal's UTF-8; Kobalin's statements are GBK.
    const RestoreScript script = BuiltInRestoreScript("BEGIN TRANSACTION;\n", "COMMIT;\ngo\n");
    const std::optional<std::string> utf8 = GbkToUtf8(script.text);
    if (!utf8)
        throw std::runtime_error("the restore's statements are not GBK");
    m_restoreSql = m_work.file("restore-tsql.sql");
    WriteFileBytes(m_restoreSql, *utf8);
    m_restoreStatements = script.statements;
}

void TdsBench::ResetSchema() const
{
    CDatabase db;
    db.OpenEx(ConnectString(kDatabase));
    for (const std::string& statement : m_schema)
        db.ExecuteSQL(statement);
}

long TdsBench::Count(const std::string& table) const
{
    CDatabase db;
    db.OpenEx(ConnectString(kDatabase));
    const std::vector<Row> rows = QueryRows(db, "SELECT COUNT(*) FROM " + table);
    return rows.empty() || !rows[0][0] ? -1 : std::strtol(rows[0][0]->c_str(), nullptr, 10);
}

ChildEnv TdsBench::BaseEnv() const
{
    ChildEnv env;
    env.Set("ODBCSYSINI", KOBALIN_ODBC_CONFIG_DIR);
    env.Set("ODBCINSTINI", "odbcinst-production.ini");
    env.Set("KOBALIN_PROFILE", m_work.file("kobalin.ini"));
    env.Set("KOBALIN_LOG", m_work.file("cs.err"));
    env.Set("KOBALIN_TRACE", m_work.file("trace.txt"));
    env.Set("KOBALIN_SNAPSHOT_DIR", m_work.file("snapshots"));
    env.Set("TDSVER", "7.4");
    env.Unset("KOBALIN_DIR");
    return env;
}

// A directory with system.cfg pointing at the bench database and the fixture as system.csb.
std::string TdsBench::Installation(const std::string& name, const std::string& fixture) const
{
    const std::string dir = m_work.file(name) + "/";
    std::filesystem::create_directory(dir);
    std::filesystem::copy_file(std::string(KOBALIN_FIXTURES_DIR) + "/" + fixture, dir + "system.csb");
    std::string error;
    if (WriteSettings(dir + "system.cfg", {m_host + "," + m_port, kDatabase, m_user, m_password}, &error) != 1)
        throw std::runtime_error("cannot write " + dir + "system.cfg: " + error);
    return dir;
}

Outcome TdsBench::Kobalin(const std::string& installation, const char* job,
                          const std::vector<std::string>& options) const
{
    std::vector<std::string> command = {m_cli, "--dir", installation, job};
    command.insert(command.end(), options.begin(), options.end());
    const Outcome outcome = RunChild(command, BaseEnv(), m_work.file("kobalin.log"));
    Require(outcome, std::string("kobalin-cli ") + job, m_work.file("kobalin.log"));
    return outcome;
}

// tsql reading `input` (shell text that writes the batches) on its standard input, which
// first gives it the password: without a terminal it asks there, so the password is in no
// argument list.
Outcome TdsBench::Tsql(const std::string& input) const
{
    ChildEnv env = BaseEnv();
    env.Set("KOBALIN_BENCH_PASSWORD", m_password);
    // tsql speaks the locale's character set; mdb-export writes UTF-8 unless told otherwise
    // (this process's drivers were told GBK).
    env.Set("LC_ALL", "C.UTF-8");
    env.Unset("MDBICONV");
    const std::string pipeline = "set -o pipefail; ( printf '%s\\n' \"$KOBALIN_BENCH_PASSWORD\"; " + input +
                                 " ) | tsql -H " + ShellWord(m_host) + " -p " + ShellWord(m_port) + " -U " +
                                 ShellWord(m_user) + " -D " + kDatabase + " -o q";
    const Outcome outcome = RunChild({"bash", "-c", pipeline}, env, m_work.file("manual.log"));
    Require(outcome, "tsql", m_work.file("manual.log"));
    return outcome;
}

// What an operator would type: every INSERT of the ten tables in one transaction and one
// batch. mdb-export's sybase INSERTs quote text in double quotes unless told otherwise,
// which a server with QUOTED_IDENTIFIER on (ODBC's and tsql's default there) reads as names.
Outcome TdsBench::ManualMigration(const std::string& csb) const
{
    std::string exports = "echo 'BEGIN TRANSACTION'; ";
    for (const std::string& table : PlannedTables())
        exports += "mdb-export -I sybase -q \"'\" " + ShellWord(csb) + " " + table + "; ";
    exports += "echo COMMIT; echo go";
    return Tsql(exports);
}

// The manual pipeline's statements written to a file once, so that tsql of the file is the
// server's own work with nothing read from Access beside it.
std::string TdsBench::ExportedInserts(const std::string& csb) const
{
    const std::string file = m_work.file("migration-tsql.sql");
    std::string exports = "set -o pipefail; { echo 'BEGIN TRANSACTION'; ";
    for (const std::string& table : PlannedTables())
        exports += "mdb-export -I sybase -q \"'\" " + ShellWord(csb) + " " + table + "; ";
    exports += "echo COMMIT; echo go; } > " + ShellWord(file);
    ChildEnv env = BaseEnv();
    env.Set("LC_ALL", "C.UTF-8");
    env.Unset("MDBICONV");
    Require(RunChild({"bash", "-c", exports}, env, m_work.file("export.log")), "mdb-export", m_work.file("export.log"));
    return file;
}

void TdsBench::Line(const std::string& job, const std::vector<Outcome>& ours, const std::vector<Outcome>& manual,
                    double goal) const
{
    const double ratio = MedianSeconds(ours) / MedianSeconds(manual);
    std::printf("| %s | %s | %s | %s | %s | %s |\n", job.c_str(), MinMedian(ours).c_str(), MinMedian(manual).c_str(),
                Ratio(ratio).c_str(), Goal(goal).c_str(), Met(ratio, goal).c_str());
    std::fflush(stdout);
}

void TdsBench::Run()
{
    Prepare();
    const std::string big = Installation("big", "system-big.csb");
    const std::string small = Installation("small", "system.csb");
    std::printf("## A TDS server through FreeTDS\n\nThe server: %s. Load average before: %s. %d runs of each job.\n\n",
                m_host.c_str(), LoadAverage().c_str(), m_runs);
    std::printf("| job | Kobalin (min / median) | by hand (min / median) | Kobalin ÷ by hand (medians) | goal | met |\n"
                "|---|---|---|---|---|---|\n");
    Compare(
        "migration of system-big.csb (20,073 rows)", 0.8,
        [&] {
            const Outcome outcome = Kobalin(big, "migrate");
            if (Count("caipu") != 20000)
                throw std::runtime_error("kobalin-cli migrate did not copy caipu");
            return outcome;
        },
        [&] {
            const Outcome outcome = ManualMigration(big + "system.csb");
            if (Count("caipu") != 20000)
                throw std::runtime_error("mdb-export | tsql did not copy caipu: " +
                                         ReadFileBytes(m_work.file("manual.log")).substr(0, 2000));
            return outcome;
        });
    const std::string inserts = ExportedInserts(big + "system.csb");
    Compare(
        "migration of system-big.csb against the server alone (tsql of the same INSERTs from a file)", 0.0,
        [&] { return Kobalin(big, "migrate"); },
        [&] {
            const Outcome outcome = Tsql("cat " + ShellWord(inserts));
            if (Count("caipu") != 20000)
                throw std::runtime_error("tsql did not copy caipu");
            return outcome;
        });
    Compare(
        "restore (" + std::to_string(m_restoreStatements) + " statements, 11 transactions)", 1.0,
        [&] { return Kobalin(big, "restore"); },
        [&] {
            const Outcome outcome = Tsql("cat " + ShellWord(m_restoreSql));
            if (Count("tableno") <= 0)
                throw std::runtime_error("tsql did not restore tableno");
            return outcome;
        });
    Compare(
        "restore without its snapshot (--no-snapshot)", 0.0, [&] { return Kobalin(big, "restore", {"--no-snapshot"}); },
        [&] { return Tsql("cat " + ShellWord(m_restoreSql)); });
    std::printf("\nBy hand: the migration is mdb-export -I sybase -q \"'\" of the ten tables, one INSERT a row, "
                "in one transaction and one batch through tsql; the restore is tsql of the same statements in "
                "the same 11 transactions, a batch each. Kobalin's runs include the snapshot each keeps first, except "
                "where the job says --no-snapshot. The server alone is tsql of the manual pipeline's INSERTs "
                "exported to a file before it runs.\n");
    SessionCosts();
    SnapshotAndUndo(big, small);
    std::printf("\nLoad average after: %s.\n", LoadAverage().c_str());
}

// What a session costs before its work, which a run of Kobalin pays twice (its lock's
// connection, and its snapshot's, which its job goes on with) and tsql once: the login, the first statement,
// and the first sp_getapplock (the run's lock and the lock of changes), medians of 5.
void TdsBench::SessionCosts() const
{
    std::vector<Outcome> logins, firsts, locks, catalogues;
    const auto timed = [](std::vector<Outcome>& into, const auto& step) {
        const auto start = std::chrono::steady_clock::now();
        step();
        into.push_back({std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0, 0});
    };
    for (int i = 0; i < 5; ++i) {
        CDatabase db;
        timed(logins, [&] { db.OpenEx(ConnectString(kDatabase)); });
        timed(firsts, [&] { QueryRows(db, "SELECT 1"); });
        timed(locks, [&] {
            QueryRows(db, "SET NOCOUNT ON; DECLARE @result int; EXEC @result = sp_getapplock @Resource = "
                          "N'kobalin bench', @LockMode = 'Exclusive', @LockOwner = 'Session', @LockTimeout = 0; "
                          "SELECT @result");
        });
        timed(catalogues, [&] { QueryRows(db, "SELECT name FROM sys.tables"); });
    }
    std::printf("\nA new session on this server: its login %s, its first statement %s, its first sp_getapplock "
                "%s more, then its first catalogue query (sys.tables) %s more (medians). A run of Kobalin opens "
                "two (the run's lock; the snapshot's, which the job goes on with) and takes two locks (the run's, "
                "and in each transaction the lock of changes); tsql opens one and takes none.\n",
                Seconds(MedianSeconds(logins)).c_str(), Seconds(MedianSeconds(firsts)).c_str(),
                Seconds(MedianSeconds(locks)).c_str(), Seconds(MedianSeconds(catalogues)).c_str());
}

void TdsBench::SnapshotAndUndo(const std::string& big, const std::string& small) const
{
    SnapshotRuns runs;
    for (int i = 0; i < m_runs; ++i) {
        ResetSchema();
        runs.migrations.push_back(Kobalin(big, "migrate", {"--no-snapshot"}));
        runs.withSnapshot.push_back(Kobalin(big, "restore"));  // keeps the big tables
        runs.undos.push_back(Kobalin(big, "undo"));            // and puts them back
        if (Count("caipu") != 20000)
            throw std::runtime_error("kobalin-cli undo did not put caipu back");
        runs.withoutSnapshot.push_back(Kobalin(big, "restore", {"--no-snapshot"}));
        ResetSchema();
        Kobalin(small, "migrate", {"--no-snapshot"});
        runs.smallSnapshots.push_back(Kobalin(small, "restore"));
        runs.smallUndos.push_back(Kobalin(small, "undo"));
    }
    PrintSnapshotRuns(runs, "TDS server", 0.0, 1.0);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s KOBALIN_CLI [RUNS]\n", argv[0]);
        return 2;
    }
    if (Env("KOBALIN_TEST_TDS_SERVER").empty()) {
        std::fprintf(stderr, "kobalin_tdsbench: KOBALIN_TEST_TDS_SERVER names no server\n");
        return 2;
    }
    const int runs = argc == 3 ? std::max(1, std::atoi(argv[2])) : 3;
    // The bench's own connections (the schema, the counts) go through the production registration too.
    ::setenv("ODBCSYSINI", KOBALIN_ODBC_CONFIG_DIR, 1);
    ::setenv("ODBCINSTINI", "odbcinst-production.ini", 1);
    PrepareOdbcDrivers("");
    try {
        TdsBench(argv[1], runs).Run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kobalin_tdsbench: %s\n", e.what());
        return 1;
    }
    return 0;
}
