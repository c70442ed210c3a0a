// The two jobs against what an operator would type instead, on PostgreSQL through psqlODBC,
// measured in one run: over the unix socket, and over TCP through a proxy on loopback that
// delays every chunk each way. Prints its section of docs/bench.md: each job's min / median
// beside the manual one's, the ratio of the medians, and the peak memory of migrating the
// small and the big system.csb, each in a process of its own.
//
//   kobalin_linkbench SOCKET_DIR PORT KOBALIN_CLI DELAY_PROXY [RUNS]
//
// The cluster (user kobalin, password kobalin-test) is the caller's; scripts/bench starts
// and stops one. Every job runs as a child process: kobalin-cli, or bash running the
// mdb-export | psql pipeline, or psql -f.
#include "BenchProcess.h"
#include "RestoreScript.h"

#include "common/TempDir.h"
#include "migrate/MigrationPlan.h"
#include "settings/Settings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Prepare drops this database and creates it anew on the given cluster, so the name must stay one
// whose contents nobody needs.
constexpr const char* kDatabase = "kobalin_bench";
constexpr const char* kUser = "kobalin";
constexpr const char* kPassword = "kobalin-test";
constexpr int kDelayMicroseconds = 500;  // each way: a 1 ms round trip

struct Link {
    std::string name;
    std::string host;  // for psql -h and system.cfg's server
    // Travels to the child processes as PGPORT: neither the psql command line nor the four values
    // written to system.cfg carry a port.
    int port;
};

// Holds the two links, the work directory and the restore script that the jobs share. Run calls
// Prepare first, then fills in the TCP port, and only then starts timed jobs. Code that chooses by
// link compares addresses with &m_socket or &m_tcp, so pass these members by reference: a copy of
// m_socket would be taken for the TCP link.
class Bench {
public:
    Bench(std::string socketDir, int port, std::string cli, std::string proxy, int runs)
        : m_socketDir(std::move(socketDir)), m_port(port), m_cli(std::move(cli)), m_proxyPath(std::move(proxy)),
          m_runs(runs)
    {
    }

    void Run();

private:
    ChildEnv BaseEnv() const;
    ChildEnv PsqlEnv(const Link& link, const char* encoding) const;
    std::vector<std::string> Psql(const Link& link) const;
    void Psql(const Link& link, const std::vector<std::string>& arguments, const char* encoding = "UTF8") const;
    // Goes over the unix socket whichever link is being measured, so the delay never slows the
    // setup. A failing schema script throws from Psql and ends the benchmark.
    void ResetSchema() const { Psql(m_socket, {"-f", std::string(KOBALIN_SOURCE_DIR) + "/res/demo-schema.sql"}); }
    long Count(const std::string& table) const;
    std::string Installation(const std::string& name, const Link& link, const std::string& fixture) const;

    Outcome Kobalin(const std::string& installation, const Link& link, const char* job,
                    const std::vector<std::string>& options = {}) const;
    Outcome ManualMigration(const Link& link, const std::string& csb, const std::string& batchOption) const;
    Outcome ManualRestore(const Link& link) const;
    void ServerAlone(const std::string& installation) const;

    void Prepare();
    void SnapshotAndUndo(const std::string& big, const std::string& small) const;
    double AddedRoundTrip() const;
    void Line(const std::string& job, const Link& link, const std::vector<Outcome>& ours,
              const std::vector<Outcome>& manual, double goal) const;
    // Runs `ours` and `manual` (each given the link) m_runs times over each link, each on a
    // fresh schema, and prints a line per link with its goal.
    template <typename Ours, typename Manual>
    void Compare(const std::string& job, double socketGoal, double tcpGoal, Ours ours, Manual manual) const
    {
        for (const Link* link : {&m_socket, &m_tcp}) {
            std::vector<Outcome> oursRuns;
            std::vector<Outcome> manualRuns;
            // Both sides take turns within one iteration, so a slow change in the machine's load
            // falls on both and not on one. Each gets its own reset, or the second would start
            // from the tables the first had filled.
            for (int i = 0; i < m_runs; ++i) {
                ResetSchema();
                oursRuns.push_back(ours(*link));
                ResetSchema();
                manualRuns.push_back(manual(*link));
            }
            Line(job, *link, oursRuns, manualRuns, link == &m_socket ? socketGoal : tcpGoal);
        }
    }

    // Members are initialised in the order they are declared, and m_socket below reads m_socketDir
    // and m_port, so these two must stay above it.
    const std::string m_socketDir;
    const int m_port;
    const std::string m_cli;
    const std::string m_proxyPath;
    const int m_runs;
    TempDir m_work;
    Link m_socket{"unix socket", m_socketDir, m_port};
    // The port stays 0 until Run has started the proxy and asked it for its port; no job may use
    // this link before that. The round trip in the name is plain text and must be changed together
    // with kDelayMicroseconds.
    Link m_tcp{"TCP, 1 ms round trip", "127.0.0.1", 0};
    // The path of the script that Prepare writes, not the SQL itself.
    std::string m_restoreSql;
    std::size_t m_restoreStatements = 0;
};

// The environment shared by the jobs: settings, logs, snapshots and the password file all point
// into m_work, so a run does not touch the operator's own. The two variables unset at the end
// could otherwise come in from the calling shell and change the client encoding or the
// installation directory.
ChildEnv Bench::BaseEnv() const
{
    ChildEnv env;
    env.Set("ODBCSYSINI", KOBALIN_ODBC_CONFIG_DIR);
    env.Set("ODBCINSTINI", "odbcinst-postgresql.ini");
    env.Set("KOBALIN_PROFILE", m_work.file("kobalin.ini"));
    env.Set("KOBALIN_LOG", m_work.file("cs.err"));
    env.Set("KOBALIN_TRACE", m_work.file("trace.txt"));
    env.Set("KOBALIN_SNAPSHOT_DIR", m_work.file("snapshots"));
    env.Set("PGPASSFILE", m_work.file("pgpass"));
    env.Unset("PGCLIENTENCODING");
    env.Unset("KOBALIN_DIR");
    return env;
}

// The encoding tells the server how to read the bytes psql sends: UTF8 for the exported rows, GBK
// for the restore script. The server converts them to the database's own encoding.
ChildEnv Bench::PsqlEnv(const Link& link, const char* encoding) const
{
    ChildEnv env = BaseEnv();
    env.Set("PGPORT", std::to_string(link.port));
    env.Set("PGCLIENTENCODING", encoding);
    return env;
}

std::vector<std::string> Bench::Psql(const Link& link) const
{
    // With -X a personal psqlrc cannot alter the run. Without ON_ERROR_STOP, psql would carry on
    // after a failed statement in a script and still exit with 0, and a broken run would pass for
    // a fast one. The password comes from the file named by PGPASSFILE.
    return {"psql", "-q", "-X", "-v", "ON_ERROR_STOP=1", "-h", link.host, "-U", kUser, "-d", kDatabase};
}

// For steps that have to succeed and are not timed: a non-zero exit becomes an exception carrying
// psql's log.
void Bench::Psql(const Link& link, const std::vector<std::string>& arguments, const char* encoding) const
{
    std::vector<std::string> command = Psql(link);
    command.insert(command.end(), arguments.begin(), arguments.end());
    if (RunChild(command, PsqlEnv(link, encoding), m_work.file("psql.log")).status != 0)
        throw std::runtime_error("psql failed: " + ReadFileBytes(m_work.file("psql.log")));
}

// Gives -1 when psql fails, which no expected row count equals, so the callers' comparison catches
// that case too. The options -At leave only the bare number in the file, such as 20000, which
// strtol can read directly.
long Bench::Count(const std::string& table) const
{
    const std::string out = m_work.file("count.txt");
    std::vector<std::string> command = Psql(m_socket);
    command.insert(command.end(), {"-At", "-o", out, "-c", "SELECT COUNT(*) FROM " + table});
    if (RunChild(command, PsqlEnv(m_socket, "UTF8"), m_work.file("psql.log")).status != 0)
        return -1;
    return std::strtol(ReadFileBytes(out).c_str(), nullptr, 10);
}

// A directory with system.cfg pointing at the bench database through `link` and the fixture
// as system.csb.
std::string Bench::Installation(const std::string& name, const Link& link, const std::string& fixture) const
{
    // The returned path keeps its trailing slash; callers append system.csb straight to it. Each
    // name can be used once per Bench, because copy_file throws when the target already exists.
    const std::string dir = m_work.file(name) + "/";
    std::filesystem::create_directory(dir);
    std::filesystem::copy_file(std::string(KOBALIN_FIXTURES_DIR) + "/" + fixture, dir + "system.csb");
    std::string error;
    if (WriteSettings(dir + "system.cfg", {link.host, kDatabase, kUser, kPassword}, &error) != 1)
        throw std::runtime_error("cannot write " + dir + "system.cfg: " + error);
    return dir;
}

// Runs a command such as kobalin-cli --dir DIR migrate --no-snapshot. The exit status is not
// checked here, so each caller passes the outcome to Require before using its time or memory.
Outcome Bench::Kobalin(const std::string& installation, const Link& link, const char* job,
                       const std::vector<std::string>& options) const
{
    ChildEnv env = BaseEnv();
    env.Set("PGPORT", std::to_string(link.port));
    std::vector<std::string> command = {m_cli, "--dir", installation, job};
    command.insert(command.end(), options.begin(), options.end());
    return RunChild(command, env, m_work.file("kobalin.log"));
}

// One psql reads BEGIN, the export of each planned table in plan order, and COMMIT, so the copy
// uses a single connection and a single transaction. An empty batchOption leaves mdb-export's own
// batching; "-S 1" makes it write one INSERT per row.
Outcome Bench::ManualMigration(const Link& link, const std::string& csb, const std::string& batchOption) const
{
    std::string exports;
    for (const std::string& table : PlannedTables())
        exports += "mdb-export -I postgres " + batchOption + " '" + csb + "' " + table + "; ";
    std::string psql;
    // Each word is put in single quotes so that the shell hands it to psql as one argument. This
    // holds as long as no word contains a single quote itself.
    for (const std::string& word : Psql(link))
        psql += "'" + word + "' ";
    const std::string pipeline = "set -o pipefail; ( echo 'BEGIN;'; " + exports + "echo 'COMMIT;' ) | " + psql;
    return RunChild({"bash", "-c", pipeline}, PsqlEnv(link, "UTF8"), m_work.file("manual.log"));
}

Outcome Bench::ManualRestore(const Link& link) const
{
    std::vector<std::string> command = Psql(link);
    command.insert(command.end(), {"-f", m_restoreSql});
    // The script goes to psql as it stands, with its bytes declared as GBK.
    return RunChild(command, PsqlEnv(link, "GBK"), m_work.file("manual.log"));
}

// The migration against the server's own work for its statements, one INSERT a row as
// Kobalin sends them: mdb-export -S 1 written to a file first, each statement ended by \;
// so that psql sends the whole transaction as one request over the socket, and nothing is
// read from Access or converted beside it.
void Bench::ServerAlone(const std::string& installation) const
{
    const std::string csb = installation + "system.csb";
    const std::string file = m_work.file("migration-rows.sql");
    // In a psql script \; adds a semicolon to the pending query without sending it. BEGIN
    // therefore waits in the buffer with everything that follows.
    std::string exports = "set -o pipefail; { echo 'BEGIN\\;'; ";
    for (const std::string& table : PlannedTables())
        exports += "mdb-export -I postgres -S 1 '" + csb + "' " + table + " | sed 's/;$/\\\\;/'; ";
    // This plain semicolon is the one that sends the whole buffer.
    exports += "echo 'COMMIT;'; } > '" + file + "'";
    Require(RunChild({"bash", "-c", exports}, PsqlEnv(m_socket, "UTF8"), m_work.file("manual.log")), "mdb-export -S 1",
            m_work.file("manual.log"));
    std::vector<Outcome> ours;
    std::vector<Outcome> server;
    for (int i = 0; i < m_runs; ++i) {
        ResetSchema();
        // The psql side takes no snapshot, so Kobalin's is switched off to compare the same work.
        ours.push_back(Kobalin(installation, m_socket, "migrate", {"--no-snapshot"}));
        Require(ours.back(), "kobalin-cli migrate", m_work.file("kobalin.log"));
        ResetSchema();
        std::vector<std::string> command = Psql(m_socket);
        command.insert(command.end(), {"-f", file});
        server.push_back(RunChild(command, PsqlEnv(m_socket, "UTF8"), m_work.file("manual.log")));
        Require(server.back(), "psql -f", m_work.file("manual.log"));
        // A file with missing rows would make the server look faster than it is, so the time only
        // counts when all 20,000 caipu rows have arrived.
        if (Count("caipu") != 20000)
            throw std::runtime_error("psql -f did not copy caipu");
    }
    std::printf("\nThe server alone: psql of the same rows one INSERT a row (mdb-export -S 1, written to a file "
                "before it runs), one transaction sent as one request, unix socket: %s; Kobalin's migration without "
                "its snapshot: %s; "
                "Kobalin ÷ the server alone (medians): %s.\n",
                MinMedian(server).c_str(), MinMedian(ours).c_str(),
                Ratio(MedianSeconds(ours) / MedianSeconds(server)).c_str());
}

// What the proxy adds to a round trip, measured: many one-row queries through it and
// straight to the socket.
double Bench::AddedRoundTrip() const
{
    // psql waits for each answer before sending the next statement, so the script makes 500 round
    // trips. The cost of starting psql is in both times and cancels out; the extra trips for
    // connecting are spread over 500 queries. For example, 0.60 s through the proxy and 0.10 s
    // without it give 0.50 / 500 = 0.001 s, or 1 ms.
    constexpr int kQueries = 500;
    std::string script;
    for (int i = 0; i < kQueries; ++i)
        script += "SELECT 1;\n";
    WriteFileBytes(m_work.file("select.sql"), script);
    double seconds[2] = {};
    for (const Link* link : {&m_socket, &m_tcp}) {
        std::vector<std::string> command = Psql(*link);
        command.insert(command.end(), {"-o", "/dev/null", "-f", m_work.file("select.sql")});
        const Outcome outcome = RunChild(command, PsqlEnv(*link, "UTF8"), m_work.file("psql.log"));
        Require(outcome, "psql SELECT 1", m_work.file("psql.log"));
        seconds[link == &m_tcp ? 1 : 0] = outcome.seconds;
    }
    return (seconds[1] - seconds[0]) / kQueries;
}

void Bench::Prepare()
{
    // Has to exist before the first psql call below, since BaseEnv points PGPASSFILE at it.
    WriteFileBytes(m_work.file("pgpass"), std::string("*:*:*:") + kUser + ":" + kPassword + "\n");
    // libpq ignores a password file that group or others can access, so the mode must be owner
    // only.
    std::filesystem::permissions(m_work.file("pgpass"),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Psql(link) cannot be used here because it connects to the bench database, which may not
    // exist yet and could not be dropped from within its own session. This connection goes to
    // postgres instead.
    const Link admin{"", m_socketDir, m_port};
    // The two statements need a -c each: several in one -c string run as one transaction, and
    // neither DROP DATABASE nor CREATE DATABASE is allowed inside one. template0 permits UTF8 even
    // when the cluster's default encoding is another.
    std::vector<std::string> create = {"psql",
                                       "-q",
                                       "-X",
                                       "-h",
                                       m_socketDir,
                                       "-U",
                                       kUser,
                                       "-d",
                                       "postgres",
                                       "-c",
                                       std::string("DROP DATABASE IF EXISTS ") + kDatabase,
                                       "-c",
                                       std::string("CREATE DATABASE ") + kDatabase +
                                           " ENCODING 'UTF8' TEMPLATE template0"};
    if (RunChild(create, PsqlEnv(admin, "UTF8"), m_work.file("psql.log")).status != 0)
        throw std::runtime_error("cannot create the bench database: " + ReadFileBytes(m_work.file("psql.log")));
    // The script is built and written once, so producing it is not part of any timed restore.
    const RestoreScript script = BuiltInRestoreScript("BEGIN;\n", "COMMIT;\n");
    m_restoreSql = m_work.file("restore.sql");
    WriteFileBytes(m_restoreSql, script.text);
    m_restoreStatements = script.statements;
}

// One row of the table; `goal` is the largest ratio of Kobalin's median to the manual one
// that meets it (0: no goal).
void Bench::Line(const std::string& job, const Link& link, const std::vector<Outcome>& ours,
                 const std::vector<Outcome>& manual, double goal) const
{
    // Below 1 means Kobalin was faster: medians of 2 s and 4 s give 0.5, which meets a goal of 1.0
    // but not one of 0.1.
    const double ratio = MedianSeconds(ours) / MedianSeconds(manual);
    std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", job.c_str(), link.name.c_str(), MinMedian(ours).c_str(),
                MinMedian(manual).c_str(), Ratio(ratio).c_str(), Goal(goal).c_str(), Met(ratio, goal).c_str());
    // Shows each row as soon as its runs are over, even when the output goes to a file or a pipe.
    std::fflush(stdout);
}

void Bench::Run()
{
    Prepare();
    // PostgreSQL names its socket after the port, so port 5432 gives SOCKET_DIR/.s.PGSQL.5432. The
    // proxy object lives until Run returns, and everything that uses m_tcp has to happen within
    // that time.
    DelayProxy proxy(m_proxyPath, m_socketDir + "/.s.PGSQL." + std::to_string(m_port), kDelayMicroseconds);
    m_tcp.port = proxy.Port();
    // The directories are made once and reused by all the runs; ResetSchema renews only the
    // database. The two big ones hold the same fixture and differ in the host in system.cfg.
    const std::string socketBig = Installation("socket-big", m_socket, "system-big.csb");
    const std::string tcpBig = Installation("tcp-big", m_tcp, "system-big.csb");
    const std::string socketSmall = Installation("socket-small", m_socket, "system.csb");

    std::printf("## PostgreSQL through psqlODBC\n\nLoad average before: %s. %d runs of each job.\n",
                LoadAverage().c_str(), m_runs);
    // AddedRoundTrip runs here, before the table is started. Its queries read no table, so no
    // schema is needed yet.
    std::printf("The proxy delays each direction by %.1f ms; measured, it adds %.2f ms to a round trip.\n\n",
                kDelayMicroseconds / 1000.0, AddedRoundTrip() * 1000.0);
    std::printf("| job | link | Kobalin (min / median) | by hand (min / median) | Kobalin ÷ by hand (medians) | goal | "
                "met |\n|---|---|---|---|---|---|---|\n");

    const std::string bigCsb = socketBig + "system.csb";
    const auto bigInstallation = [&](const Link& link) { return &link == &m_socket ? socketBig : tcpBig; };
    // The goals are at most the manual time over the socket and at most a tenth of it over TCP.
    Compare(
        "migration of system-big.csb (20,073 rows)", 1.0, 0.1,
        [&](const Link& link) {
            const Outcome outcome = Kobalin(bigInstallation(link), link, "migrate");
            Require(outcome, "kobalin-cli migrate", m_work.file("kobalin.log"));
            // Counted over the socket after the timed child has ended, so the check adds nothing
            // to the result on either link.
            if (Count("caipu") != 20000)
                throw std::runtime_error("kobalin-cli migrate did not copy caipu");
            return outcome;
        },
        [&](const Link& link) {
            // Both links read the socket installation's copy of the fixture, as the manual
            // pipeline needs the file and not system.cfg.
            const Outcome outcome = ManualMigration(link, bigCsb, "");
            Require(outcome, "mdb-export | psql", m_work.file("manual.log"));
            return outcome;
        });
    // The 0.0 means the TCP row has no goal. The statement count comes from the generated script,
    // while the 11 in the label is fixed text.
    Compare(
        "restore (" + std::to_string(m_restoreStatements) + " statements, 11 transactions)", 1.0, 0.0,
        [&](const Link& link) {
            const Outcome outcome = Kobalin(bigInstallation(link), link, "restore");
            Require(outcome, "kobalin-cli restore", m_work.file("kobalin.log"));
            return outcome;
        },
        [&](const Link& link) {
            const Outcome outcome = ManualRestore(link);
            Require(outcome, "psql -f", m_work.file("manual.log"));
            return outcome;
        });
    ServerAlone(socketBig);
    {
        // The jobs before this left their rows in the tables. This run is made once, whatever
        // m_runs is, and is quoted only for comparison.
        ResetSchema();
        const Outcome rowByRow = ManualMigration(m_tcp, bigCsb, "-S 1");
        Require(rowByRow, "mdb-export -S 1 | psql", m_work.file("manual.log"));
        // The figures in this text, such as the ten tables, the 1,000 rows, the trip counts and
        // the 256 INSERTs, are not computed. They need changing by hand when the plan or the
        // batching changes.
        std::printf("\nBy hand: the migration is mdb-export -I postgres of the ten tables piped into one psql "
                    "transaction (mdb-export puts up to 1,000 rows in one INSERT); the restore is psql -f of the "
                    "same statements in the same 11 transactions. Kobalin's runs include the snapshot each keeps "
                    "first.\n\n"
                    "Every row stays one INSERT, where mdb-export puts up to 1,000 in one, and the server's "
                    "work for a row is then the larger part of both. "
                    "The link goal cannot be met while every row stays one INSERT: the manual pipeline crosses the "
                    "link about 30 times in all, Kobalin about 100 (256 INSERTs to a round trip), and both are then "
                    "bound by the work, not the wire. For comparison, the manual migration with one row per INSERT "
                    "(mdb-export -S 1) over %s, one run: %s.\n",
                    m_tcp.name.c_str(), Seconds(rowByRow.seconds).c_str());
    }

    std::vector<long> small;
    std::vector<long> big;
    for (int i = 0; i < m_runs; ++i) {
        // The pair holds a pointer to the vector so that push_back reaches the one outside the
        // loop; a vector in the pair would be a copy, and its values would be lost.
        for (auto [installation, peaks] : {std::pair{socketSmall, &small}, std::pair{socketBig, &big}}) {
            ResetSchema();
            const Outcome outcome = Kobalin(installation, m_socket, "migrate");
            Require(outcome, "kobalin-cli migrate", m_work.file("kobalin.log"));
            peaks->push_back(outcome.peakKilobytes);
        }
    }
    std::sort(small.begin(), small.end());
    std::sort(big.begin(), big.end());
    // Takes the middle element after sorting: index 1 of 3 runs, index 2 of 4, which is the upper
    // of the two middle ones. There is at least one element because main never passes fewer than
    // one run.
    const long smallPeak = small[small.size() / 2];
    const long bigPeak = big[big.size() / 2];
    // Kilobytes divided by 1024 give the MB shown, so 10240 prints as 10.0. The goal is only text
    // here; nothing compares the ratio with it.
    std::printf("\nPeak resident memory of kobalin-cli migrate (median of %d): system.csb (89 rows) %.1f MB, "
                "system-big.csb (20,073 rows) %.1f MB: %.2f× (goal ≤ 1.2×)\n",
                m_runs, static_cast<double>(smallPeak) / 1024.0, static_cast<double>(bigPeak) / 1024.0,
                static_cast<double>(bigPeak) / static_cast<double>(smallPeak));
    SnapshotAndUndo(socketBig, socketSmall);
    std::printf("\nLoad average after: %s.\n\n", LoadAverage().c_str());
}

// The snapshot of the eleven tables holding system-big.csb's rows and its undo, beside that
// migration, over the unix socket. The snapshot's time is what it adds to a restore (the
// restore of the built-in data with it and without it, from the same tables); the undo puts
// those rows back (after its own snapshot of the restored tables). Then the peak memory of
// both, for system-big.csb's rows and for system.csb's.
void Bench::SnapshotAndUndo(const std::string& big, const std::string& small) const
{
    SnapshotRuns runs;
    // Checks each job before its outcome is stored, so a failed run ends the benchmark and never
    // enters the medians.
    const auto run = [&](const std::string& installation, const char* job,
                         const std::vector<std::string>& options = {}) {
        const Outcome outcome = Kobalin(installation, m_socket, job, options);
        Require(outcome, std::string("kobalin-cli ") + job, m_work.file("kobalin.log"));
        return outcome;
    };
    for (int i = 0; i < m_runs; ++i) {
        ResetSchema();
        // The order of these steps matters. The migration fills the tables, the first restore
        // snapshots them and replaces their rows, and the undo brings the big rows back. Only then
        // does the restore without a snapshot start from the same tables as the first one, so that
        // the difference between the two is the snapshot's cost.
        runs.migrations.push_back(run(big, "migrate", {"--no-snapshot"}));
        runs.withSnapshot.push_back(run(big, "restore"));  // keeps the big tables
        runs.undos.push_back(run(big, "undo"));            // and puts them back
        if (Count("caipu") != 20000)
            throw std::runtime_error("kobalin-cli undo did not put caipu back");
        runs.withoutSnapshot.push_back(run(big, "restore", {"--no-snapshot"}));
        ResetSchema();
        // Only fills the tables for the restore and undo after it, so its outcome is not kept.
        run(small, "migrate", {"--no-snapshot"});
        runs.smallSnapshots.push_back(run(small, "restore"));
        runs.smallUndos.push_back(run(small, "undo"));
    }
    PrintSnapshotRuns(runs, "unix socket", 0.25, 1.0);
}

}  // namespace

// Exits with 2 for a wrong number of arguments, 1 when a step throws and 0 when the run completes.
// A missed goal in the comparison table is printed and does not change the status.
int main(int argc, char** argv)
{
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: %s SOCKET_DIR PORT KOBALIN_CLI DELAY_PROXY [RUNS]\n", argv[0]);
        return 2;
    }
    // Both "0" and text that is not a number come out of atoi as 0 and are raised to 1, because
    // the medians in Run index into vectors that must not be empty.
    const int runs = argc == 6 ? std::max(1, std::atoi(argv[5])) : 3;
    // Catching here guarantees that the stack is unwound after a failure, so the destructors of
    // the proxy and the work directory run before the program exits.
    try {
        Bench(argv[1], std::atoi(argv[2]), argv[3], argv[4], runs).Run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kobalin_linkbench: %s\n", e.what());
        return 1;
    }
    return 0;
}
