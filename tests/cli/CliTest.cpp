// kobalin-cli against the real test databases: exit codes, output and what the database
// holds afterwards.
#include "cli/CliInstallation.h"
#include "cli/CliRunner.h"
#include "settings/Settings.h"
#include "seed/RestoreScreen.h"
#include "common/BrokenCfg.h"
#include "common/FaultInjector.h"
#include "common/EnvScope.h"
#include "common/TempDir.h"
#include "common/TestDatabase.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

using testing::HasSubstr;
using testing::Not;

class CliDatabase : public CliInstallation {
protected:
    CliResult Run(std::vector<std::string> args, const TempDir* in = nullptr,
                  std::map<std::string, std::string> env = {})
    {
        args.insert(args.begin(), {"--dir", (in != nullptr ? *in : m_dir).path()});
        env["LC_ALL"] = "C.UTF-8";
        return RunCli({args, env, "", {}, {}});
    }
    // Runs `args` and stops it (SIGSTOP) once its standard error shows `mark`; `during` runs
    // while it stands still, then it goes on. What it ended with.
    CliResult RunStoppedAt(std::vector<std::string> args, const std::string& mark, const std::function<void()>& during)
    {
        args.insert(args.begin(), {"--dir", m_dir.path()});
        return RunCli({args, {{"LC_ALL", "C.UTF-8"}}, "",
                       [&](const std::string& err) { return err.find(mark) != std::string::npos; },
                       [&](int pid) {
                           ::kill(pid, SIGSTOP);
                           during();
                           ::kill(pid, SIGCONT);
                       }});
    }
    void Unreachable()
    {
        ConnectionSettings bad = m_settings;
        if (TestDbKind() == "postgresql")
            bad.server = m_dir.file("no-server-here");
        else
            bad.database = m_dir.file("missing/dir/server.db");
        ASSERT_EQ(WriteSettings(m_dir.file("system.cfg"), bad), 1);
    }
};

const std::map<std::string, long> kMigrated = {{"caipu", 16}, {"codetable", 16}, {"dicttype", 13}, {"lotcate", 5},
    {"operator", 3}, {"opright", 14}, {"options", 0}, {"otherpara", 6}, {"syspara", 8}, {"tableno", 8}, {"tables", 0}};
const std::map<std::string, long> kRestored = {{"caipu", 27}, {"codetable", 47}, {"dicttype", 13}, {"lotcate", 5},
    {"operator", 4}, {"opright", 102}, {"options", 40}, {"otherpara", 62}, {"syspara", 479}, {"tableno", 16},
    {"tables", 14}};

TEST_F(CliDatabase, InitMigratesSystemCsb)
{
    PlaceCsb("system.csb");
    const CliResult r = Run({"init"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("数据初始化成功!"));
    EXPECT_EQ(Counts(), kMigrated);
    const auto quoted = QueryRows(m_settings, "SELECT cname FROM caipu WHERE ccode='0012'");
    ASSERT_EQ(quoted.size(), 1u);
    EXPECT_EQ(quoted[0][0], std::optional<std::string>("O'Brien \xB0\xAE\xB6\xFB\xC0\xBC\xBF\xA7\xB7\xC8"));
}

TEST_F(CliDatabase, InitRestoresTheBuiltInDataWithoutSystemCsb)
{
    const CliResult r = Run({"init"});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_EQ(Counts(), kRestored);
    // Not a terminal: the progress shows as plain lines, one per table message.
    EXPECT_THAT(r.err, HasSubstr("初始化数据\n正在初始化数据: 连接数据库 .....\n正在初始化数据: 恢复台位信息 ....."));
    EXPECT_THAT(r.err, HasSubstr("初始化数据成功!"));
}

TEST_F(CliDatabase, InitFallsBackWhenTheMigrationFails)
{
    PlaceCsb("system-dupkey.csb");
    const CliResult r = Run({"init"});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_EQ(Counts(), kRestored);
}

TEST_F(CliDatabase, MigrateAndRestoreAlone)
{
    const CliResult noCsb = Run({"migrate"});
    EXPECT_EQ(noCsb.exitCode, 4);
    EXPECT_EQ(CountRows(m_settings, "caipu"), 0);

    PlaceCsb("system.csb");
    EXPECT_EQ(Run({"migrate"}).exitCode, 0);
    EXPECT_EQ(Counts(), kMigrated);
    // A second copy collides with the first on every key: nothing is added.
    EXPECT_EQ(Run({"migrate"}).exitCode, 4);
    EXPECT_EQ(Counts(), kMigrated);

    const CliResult check = Run({"check"});
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_THAT(check.out, HasSubstr("init will try to migrate system.csb; caipu, codetable, dicttype, lotcate, "
                                     "operator, opright, otherpara, syspara, tableno already hold rows"));

    const CliResult restore = Run({"restore"});
    EXPECT_EQ(restore.exitCode, 0) << restore.err;
    EXPECT_EQ(Counts(), kRestored);
}

TEST_F(CliDatabase, RestoreWithAMissingTableStopsThere)
{
    QueryRows(m_settings, "SELECT 1");  // the connection works
    {
        CDatabase db;
        db.OpenEx(ServerConnectString(m_settings));
        db.ExecuteSQL("DROP TABLE lotcate");
    }
    const CliResult r = Run({"restore"});
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_THAT(r.err, HasSubstr("恢复数据出错!\nDELETE FROM lotcate \n"));
    EXPECT_EQ(CountRows(m_settings, "tableno"), 16);
    EXPECT_EQ(CountRows(m_settings, "opright"), 0);
}

// Standard error is a pipe here, as in a script or a service: the reason must still show.
TEST_F(CliDatabase, MigrationFailureIsExplainedOnStandardError)
{
    PlaceCsb("system-dupkey.csb");
    const std::string said = "migration failed: table tableno could not be copied, nothing was migrated: ";
    const CliResult migrate = Run({"migrate"});
    EXPECT_EQ(migrate.exitCode, 4);
    EXPECT_THAT(migrate.err, HasSubstr(said));
    EXPECT_THAT(migrate.err, testing::ContainsRegex("duplicate key|UNIQUE constraint failed"));
    // The snapshot's progress, then the reason in one line.
    const std::size_t reasonAt = migrate.err.find(said);
    EXPECT_EQ(migrate.err.substr(0, reasonAt),
              "保存当前数据\n正在保存当前数据: 连接数据库 .....\n正在保存当前数据: 读取数据表 .....\n");
    EXPECT_EQ(std::count(migrate.err.begin() + static_cast<long>(std::min(reasonAt, migrate.err.size())),
                         migrate.err.end(), '\n'), 1) << migrate.err;

    // init says it before the restore's progress begins.
    const CliResult init = Run({"init"});
    EXPECT_EQ(init.exitCode, 3);
    const std::size_t reason = init.err.find(said);
    ASSERT_NE(reason, std::string::npos) << init.err;
    EXPECT_LT(reason, init.err.find("正在初始化数据: 连接数据库")) << init.err;
    EXPECT_EQ(Counts(), kRestored);

    std::filesystem::remove(m_dir.file("system.csb"));
    EXPECT_THAT(Run({"init"}).err, HasSubstr("migration failed: " + m_dir.path() + "system.csb does not exist\n"));
}

// The server refuses the k-th statement of a run (a sample of the k that the jobs' own
// fault test tries every one of): the exit code and standard error say so, and every table
// holds its old row or its complete new rows.
TEST_F(CliDatabase, StatementRefusedByTheServer)
{
    struct Case {
        const char* job;
        long k;
        int exitCode;
        std::vector<std::string> said;  // on standard error
        std::map<std::string, long> rows;
    };
    // Every table with its one old row, but for those listed.
    const auto old = [](std::map<std::string, long> rows) {
        for (const char* table : kTables)
            rows.emplace(table, 1);
        return rows;
    };
    std::map<std::string, long> migratedBesideOld = kMigrated;
    for (auto& [table, count] : migratedBesideOld)
        ++count;
    const std::string migrateFailed = "migration failed: table caipu could not be copied, nothing was migrated: ";
    const std::vector<Case> cases = {
        {"restore", 1, 4, {"恢复数据出错!\nDELETE FROM tableno \n", "injected fault"}, old({})},
        {"restore", 18, 4, {"恢复数据出错!\nDELETE FROM syspara \n", "injected fault"}, old({{"tableno", 16}})},
        {"restore", 19, 4, {"添加数据出错!\nINSERT INTO syspara(", "injected fault"}, old({{"tableno", 16}})},
        {"restore", 821, 0, {"初始化数据成功!"}, kRestored},
        {"migrate", 1, 4, {migrateFailed, "injected fault"}, old({})},
        {"migrate", 89, 4, {"table tableno could not be copied, nothing was migrated: "}, old({})},
        {"migrate", 90, 0, {"数据初始化成功!"}, migratedBesideOld},
        // The migration fails on its first INSERT, the restore then on its first DELETE.
        {"init", 1, 4, {migrateFailed, "恢复数据出错!\nDELETE FROM tableno \n"}, old({})},
    };
    PlaceCsb("system.csb");
    std::vector<std::string> tables;
    for (const RestoreRow& row : kRestoreOrder)
        tables.push_back(row.table);
    FaultInjector injector(m_settings, tables);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.job) + " failing at statement " + std::to_string(c.k));
        injector.ArmAfter(OldRowStatements(), c.k);
        const CliResult r = Run({c.job});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        for (const std::string& words : c.said)
            EXPECT_THAT(r.err, HasSubstr(words));
        EXPECT_EQ(Counts(), c.rows);
    }
}

TEST_F(CliDatabase, RefusedCommitStopsTheRunWithNothingKept)
{
    PlaceCsb("system.csb");
    if (!RefuseCommitsAfterInsertInto(m_settings, "tableno"))
        GTEST_SKIP() << "no constraint checked at commit on this database";
    for (const char* job : {"migrate", "init"}) {
        const CliResult r = Run({job});
        EXPECT_EQ(r.exitCode, 4) << job;
        EXPECT_THAT(r.err, HasSubstr("refused at commit")) << job;
        EXPECT_THAT(r.err, HasSubstr("the run stopped on a database error")) << job;
        EXPECT_THAT(r.err, Not(HasSubstr("成功"))) << job;
        EXPECT_THAT(r.err, Not(HasSubstr("正在初始化数据"))) << job;  // no restore
        for (const char* table : kTables)
            EXPECT_EQ(CountRows(m_settings, table), 0) << job << " " << table;
    }
}

TEST_F(CliDatabase, UnreachableServer)
{
    PlaceCsb("system.csb");
    Unreachable();
    const CliResult migrate = Run({"migrate"});
    EXPECT_EQ(migrate.exitCode, 5) << migrate.err;
    EXPECT_THAT(migrate.err, HasSubstr("migration failed: cannot connect to the server: "));
    const CliResult r = Run({"init"});
    EXPECT_EQ(r.exitCode, 5);
    // The run's lock connects first: the box is shown once and neither job starts.
    std::size_t boxes = 0;
    for (std::size_t at = 0; (at = r.err.find("打开数据库失败! ", at)) != std::string::npos; ++at)
        ++boxes;
    EXPECT_EQ(boxes, 1u) << r.err;
    EXPECT_THAT(r.err, HasSubstr("migration failed: cannot connect to the server: "));
    EXPECT_THAT(r.err, Not(HasSubstr("正在初始化数据")));
    const CliResult restore = Run({"restore"});
    EXPECT_EQ(restore.exitCode, 5);
    EXPECT_THAT(restore.err, HasSubstr("restore failed: cannot connect to the server: "));
    EXPECT_EQ(Run({"check"}).exitCode, 5);
}

// Empty settings are refused before any connect (on the SQLite stand-in one would leave a
// file named after the connection string in the current directory).
TEST_F(CliDatabase, CheckWithEmptySettingsChangesNothing)
{
    {
        ASSERT_EQ(WriteSettings(m_dir.file("system.cfg"), {}), 1);
    }
    const auto before = std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator());
    const CliResult r = Run({"check"});
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_THAT(r.err, HasSubstr("system.cfg names no server"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), before);
}

TEST_F(CliDatabase, WrongPasswordIsAnUnreachableServer)
{
    if (m_settings.password.empty())
        GTEST_SKIP() << "this database takes no password";
    PlaceCsb("system.csb");
    ConnectionSettings wrong = m_settings;
    wrong.password = "not-the-password";
    {
        ASSERT_EQ(WriteSettings(m_dir.file("system.cfg"), wrong), 1);
    }
    const CliResult r = Run({"migrate"});
    EXPECT_EQ(r.exitCode, 5) << r.err;
    EXPECT_THAT(r.err, HasSubstr("password authentication failed"));
    EXPECT_THAT(r.err, Not(HasSubstr("not-the-password")));
}

TEST_F(CliDatabase, PasswordNeverShows)
{
    if (m_settings.password.empty())
        GTEST_SKIP() << "this database takes no password";
    PlaceCsb("system.csb");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"config", "show"}, {"check"}, {"init"}}) {
        const CliResult r = Run(args);
        EXPECT_THAT(r.out + r.err, Not(HasSubstr(m_settings.password))) << args.front();
    }
}

TEST_F(CliDatabase, CheckReportsWhatInitWillFind)
{
    PlaceCsb("system.csb");
    const CliResult fine = Run({"check"});
    EXPECT_EQ(fine.exitCode, 0) << fine.err;
    EXPECT_THAT(fine.out, HasSubstr("server:     connected"));
    EXPECT_THAT(fine.out, testing::ContainsRegex("caipu +ok +0 +16\n"));
    EXPECT_THAT(fine.out, testing::ContainsRegex("options +ok +0 +0\n"));
    EXPECT_THAT(fine.out, testing::ContainsRegex("tables +ok +0 +-\n"));
    EXPECT_THAT(fine.out, HasSubstr("init will migrate system.csb"));
    EXPECT_EQ(Counts(), (std::map<std::string, long>{{"caipu", 0}, {"codetable", 0}, {"dicttype", 0},
        {"lotcate", 0}, {"operator", 0}, {"opright", 0}, {"options", 0}, {"otherpara", 0}, {"syspara", 0},
        {"tableno", 0}, {"tables", 0}}));

    PlaceCsb("system-missing-column.csb");
    const CliResult brokenCsb = Run({"check"});
    EXPECT_EQ(brokenCsb.exitCode, 0);
    EXPECT_THAT(brokenCsb.out, testing::ContainsRegex("operator +ok +0 +unreadable"));
    EXPECT_THAT(brokenCsb.out, HasSubstr("init will restore the built-in data"));

    std::filesystem::remove(m_dir.file("system.csb"));
    const CliResult noCsb = Run({"check"});
    EXPECT_EQ(noCsb.exitCode, 0);
    EXPECT_THAT(noCsb.out, HasSubstr("the restore of the built-in data will run"));

    {
        CDatabase db;
        db.OpenEx(ServerConnectString(m_settings));
        db.ExecuteSQL("DROP TABLE tables");
        db.ExecuteSQL("DROP TABLE operator");
        db.ExecuteSQL("CREATE TABLE operator (op_code varchar(10), op_name varchar(20))");
    }
    const CliResult missing = Run({"check"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_THAT(missing.out, testing::ContainsRegex("tables +table missing"));
    EXPECT_THAT(missing.out, HasSubstr("missing column(s): op_pass, sex, workstart, address, personid, optype, isuse, comment"));
}

TEST_F(CliDatabase, CtrlCBetweenTablesEndsTheRestoreCleanly)
{
    const CliResult r = RunCli({{"--dir", m_dir.path(), "restore"}, {{"LC_ALL", "C.UTF-8"}}, "",
                                [](const std::string& err) { return err.find("恢复系统参数") != std::string::npos; },
                                [](int pid) { ::kill(pid, SIGINT); }});
    EXPECT_EQ(r.exitCode, 130) << r.err;
    EXPECT_THAT(r.err, HasSubstr("interrupted"));
    EXPECT_THAT(r.err, Not(HasSubstr("初始化数据成功!")));
    // Every table is whole: restored completely or not touched.
    for (const char* table : kTables) {
        const long rows = CountRows(m_settings, table);
        EXPECT_TRUE(rows == 0 || rows == kRestored.at(table)) << table << " " << rows;
    }
    EXPECT_EQ(CountRows(m_settings, "tableno"), 16);
}

// A run refused because another holds the lock: it says so, shows no progress and changes nothing.
void ExpectRefused(const CliResult& r, const std::string& where)
{
    EXPECT_EQ(r.exitCode, 8) << r.err;
    EXPECT_THAT(r.err, HasSubstr("另一个初始化正在运行"));
    EXPECT_THAT(r.err, HasSubstr("another initialisation is running " + where));
    EXPECT_THAT(r.err, HasSubstr("nothing was changed"));
    EXPECT_THAT(r.err, Not(HasSubstr("正在初始化数据")));
    EXPECT_THAT(r.err, Not(HasSubstr("migration failed")));
}

// The migration fails, the restore follows, all under one lock: while the restore stands
// still between tables, no other run of the same installation starts.
TEST_F(CliDatabase, OneRunAtATimeOnAnInstallation)
{
    PlaceCsb("system-dupkey.csb");
    const CliResult first = RunStoppedAt({"init"}, "恢复系统参数", [&] {
        const std::map<std::string, long> before = Counts();
        for (const char* job : {"init", "migrate", "restore"}) {
            SCOPED_TRACE(job);
            ExpectRefused(Run({job}), "in " + m_dir.path());
        }
        EXPECT_EQ(Counts(), before);
    });
    EXPECT_EQ(first.exitCode, 3) << first.err;
    EXPECT_EQ(Counts(), kRestored);  // options holds the built-in rows once
}

// Two installations whose system.cfg name the same database: the server's lock keeps the
// second out. SQLite has no such lock (docs/odbc.md).
TEST_F(CliDatabase, OneRunAtATimeOnADatabase)
{
    if (TestDbKind() != "postgresql")
        GTEST_SKIP() << "SQLite has no server-side lock";
    TempDir other;
    ASSERT_EQ(WriteSettings(other.file("system.cfg"), m_settings), 1);
    std::filesystem::copy_file(FixturePath("system.csb"), other.file("system.csb"));
    const CliResult first = RunStoppedAt({"restore"}, "恢复系统参数", [&] {
        const std::map<std::string, long> before = Counts();
        for (const char* job : {"init", "migrate", "restore"}) {
            SCOPED_TRACE(job);
            ExpectRefused(Run({job}, &other), "on the same database");
        }
        EXPECT_EQ(Counts(), before);
    });
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(Counts(), kRestored);
}

// A run killed where it stands leaves both locks free: the system releases the
// installation's at once, the server its own once it sees the client gone.
TEST_F(CliDatabase, TheLocksOfAKilledRunAreFreeAgain)
{
    const CliResult killed = RunCli({{"--dir", m_dir.path(), "restore"}, {{"LC_ALL", "C.UTF-8"}}, "",
                                     [](const std::string& err) { return err.find("恢复系统参数") != std::string::npos; },
                                     [](int pid) { ::kill(pid, SIGKILL); }});
    EXPECT_EQ(killed.exitCode, -1);
    if (TestDbKind() == "postgresql") {
        const std::string held = "SELECT COUNT(*) FROM pg_locks WHERE locktype='advisory' AND classid=2558022438 AND "
                                 "objid=2075451776 AND database=(SELECT oid FROM pg_database WHERE "
                                 "datname=current_database())";
        for (int tries = 0; tries < 600 && QueryRows(m_settings, held)[0][0] != std::optional<std::string>("0"); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const CliResult again = Run({"restore"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(Counts(), kRestored);
}

// The driver fills what system.cfg leaves empty from its own defaults: psqlODBC from the
// PG* environment, which here names the test database. No broken form may reach it.
TEST_F(CliDatabase, ABrokenSettingsFileNeverReachesTheDriversDefaultDatabase)
{
    std::map<std::string, std::string> defaults;
    if (TestDbKind() == "postgresql") {
        WriteFileBytes(m_dir.file("pgpass"), "*:*:*:*:" + m_settings.password + "\n");
        ::chmod(m_dir.file("pgpass").c_str(), 0600);
        defaults = {{"PGHOST", m_settings.server}, {"PGDATABASE", m_settings.database},
                    {"PGUSER", m_settings.user}, {"PGPASSFILE", m_dir.file("pgpass")}};
        // The defaults do reach it: an empty connection lands in the test database.
        std::vector<std::unique_ptr<EnvScope>> scopes;
        for (const auto& [name, value] : defaults)
            scopes.push_back(std::make_unique<EnvScope>(name, value));
        EXPECT_EQ(QueryRows(ConnectionSettings{}, "SELECT current_database()")[0][0],
                  std::optional<std::string>(m_settings.database));
    }
    PlaceCsb("system.csb");
    {
        CDatabase db;
        db.OpenEx(ServerConnectString(m_settings));
        db.ExecuteSQL("INSERT INTO options (optionvalue) VALUES ('marker')");
    }
    const std::map<std::string, long> before = Counts();
    std::filesystem::remove(m_dir.file("system.cfg"));
    for (const BrokenCfg& c : BrokenCfgCases()) {
        SCOPED_TRACE(c.name);
        c.make(m_dir.file("system.cfg"));
        for (const char* job : {"init", "migrate", "restore", "check"}) {
            const CliResult r = Run({job}, nullptr, defaults);
            EXPECT_EQ(r.exitCode, 5) << job << r.err;
            EXPECT_THAT(r.err, HasSubstr(c.cliSays)) << job;
        }
        std::filesystem::remove_all(m_dir.file("system.cfg"));
    }
    // A run that reached the database would have replaced options, marker and all.
    EXPECT_EQ(Counts(), before);
    EXPECT_EQ(CountRows(m_settings, "options"), 1);
}

}  // namespace
