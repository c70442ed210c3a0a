// kobalin-cli when the run's lock on the server goes in the middle of a run, and when
// system.cfg is changed during a run: a run commits nothing once its lock may be gone, and
// keeps to the database it started with. PostgreSQL only: SQLite has no server lock, and no
// session can be seen waiting there.
#include "cli/CliInstallation.h"
#include "cli/CliRunner.h"
#include "settings/Settings.h"
#include "common/LockHolder.h"
#include "common/TempDir.h"
#include "common/TestDatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using testing::HasSubstr;
using testing::Not;

const std::map<std::string, std::string> kEnv = {{"LC_ALL", "C.UTF-8"}};

class CliLock : public CliInstallation {
protected:
    void SetUp() override
    {
        if (!TestDb().hasServerLock)
            GTEST_SKIP() << "no server lock here";
        CliInstallation::SetUp();
    }
    // Runs `args` in this installation while another session locks `table`; once the run
    // waits for that lock, `during` runs, then the lock is given back.
    CliResult RunWaitingOn(std::vector<std::string> args, const std::string& table, const std::function<void()>& during)
    {
        std::optional<LockHolder> lock(std::in_place, m_settings, table, LockHolder::writes);
        args.insert(args.begin(), {"--dir", m_dir.path()});
        return RunCli({args, kEnv, "", [&](const std::string&) { return ASessionWaitsForALock(m_settings, table); },
                       [&](int) {
                           during();
                           lock.reset();
                       }});
    }
};

// The server ends the session that holds the run's lock while the run waits inside a
// transaction: that transaction is rolled back at its end, the run says why, and nothing
// more starts. Tables restored before stay restored.
TEST_F(CliLock, ARunThatLostItsServerLockCommitsNothingMore)
{
    if (!TestDb().canEndSessions)
        GTEST_SKIP() << "no session can be ended here";
    std::map<std::string, long> empty;
    for (const char* table : kTables)
        empty[table] = 0;
    std::map<std::string, long> firstTwoRestored = empty;
    firstTwoRestored["tableno"] = kRestored.at("tableno");
    firstTwoRestored["syspara"] = kRestored.at("syspara");
    const struct {
        const char* job;
        const char* waitsOn;  // the table it waits for when its lock goes (tableno: the migration's last)
        std::map<std::string, long> after;
    } cases[] = {
        {"migrate", "tableno", empty},
        {"init", "tableno", empty},  // and no restore after it
        {"restore", "lotcate", firstTwoRestored},
    };
    PlaceCsb("system.csb");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.job);
        ApplyDemoSchema(m_settings);
        const CliResult r = RunWaitingOn({c.job}, c.waitsOn, [&] { EXPECT_TRUE(EndTheRunLockSession(m_settings)); });
        EXPECT_EQ(r.exitCode, 4) << r.err;
        EXPECT_THAT(r.err, HasSubstr("数据库服务器上的初始化锁已丢失, 未提交的更改已回滚, 初始化已停止!"));
        EXPECT_THAT(r.err, HasSubstr("the run's lock on the server was lost (its connection to the server ended); "
                                     "its open transaction was rolled back and nothing more was started\n"));
        EXPECT_THAT(r.err, Not(HasSubstr("成功")));
        EXPECT_EQ(Counts(), c.after);
        if (std::string(c.job) == "init") {
            EXPECT_THAT(r.err, Not(HasSubstr("正在初始化数据")));
        }
    }
}

// Another run's transaction holds the lock of changes (as after that run's lock was lost and
// this one took it): each job waits for it before it changes anything, then goes ahead.
TEST_F(CliLock, ARunChangesNothingBeforeItHasTheLockOfChanges)
{
    const TestDbRow& row = TestDb();
    const struct {
        const char* job;
        const char* firstTable;
        const std::map<std::string, long>& after;
    } cases[] = {{"restore", "tableno", kRestored}, {"migrate", "caipu", kMigrated}};
    PlaceCsb("system.csb");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.job);
        ApplyDemoSchema(m_settings);
        std::optional<CDatabase> otherRun(std::in_place);
        otherRun->OpenEx(ServerConnectString(m_settings));
        otherRun->BeginTrans();
        QueryRows(*otherRun, row.takeChangesLock);
        bool waited = false;
        const CliResult r = RunCli(
            {{"--dir", m_dir.path(), c.job},
             kEnv,
             "",
             [&](const std::string&) { return !WatchRows(m_settings, row.changesLockWaits).empty(); },
             [&](int) {
                 if (!row.tableLocks.empty()) {
                     EXPECT_TRUE(WatchRows(m_settings, SqlFor(row.tableLocks, {{"table", c.firstTable}})).empty());
                 }
                 otherRun.reset();
                 waited = true;
             }});
        EXPECT_TRUE(waited);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Counts(), c.after);
    }
}

// Another run's transaction holds the lock of changes past this run's time limit: each job,
// and the snapshot before it, fails on that wait and names it, not the change that was to
// follow and was never sent.
TEST_F(CliLock, AWaitForTheLockOfChangesIsNamedForItself)
{
    PlaceCsb("system.csb");
    ASSERT_EQ(RunCli({{"--dir", m_dir.path(), "restore"}, kEnv, "", {}, {}}).exitCode, 0);  // a snapshot to undo
    const std::map<std::string, long> before = Counts();
    CDatabase otherRun;
    otherRun.OpenEx(ServerConnectString(m_settings));
    otherRun.BeginTrans();
    QueryRows(otherRun, TestDb().takeChangesLock);
    const std::string waited = "waiting for the run's lock of changes (kobalin initialise data: changes) failed: ";
    const std::string snapshotWaited =
        "无法保存当前数据的副本, 没有做任何更改!\n无法等待上一次初始化的更改结束: " + waited;
    const struct {
        std::vector<std::string> job;
        int exitCode;
        std::string said;
    } cases[] = {
        {{"restore", "--no-snapshot"}, 4, "恢复数据出错!\n无法开始表tableno的事务\n" + waited},
        {{"migrate", "--no-snapshot"}, 4, "migration failed: its transaction failed: " + waited},
        // The snapshot waits first, for a copy that holds whatever that run commits.
        {{"restore"}, 9, snapshotWaited},
        {{"undo"}, 9, snapshotWaited},
    };
    std::map<std::string, std::string> env = kEnv;
    env["KOBALIN_QUERY_TIMEOUT"] = "2";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.job.front());
        std::vector<std::string> args = {"--dir", m_dir.path()};
        args.insert(args.end(), c.job.begin(), c.job.end());
        const CliResult r = RunCli({args, env, "", {}, {}});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.said));
        EXPECT_THAT(r.err, HasSubstr(TestDb().lockTimeOutWords));
        EXPECT_THAT(r.err, Not(HasSubstr("DELETE")));
        EXPECT_EQ(Counts(), before);
    }
}

// The server ends the session of a run's lock while that run's COMMIT is under way (a slow
// check at commit, while a row of kobalin_slow stands): a run that starts then waits for
// that COMMIT before it copies the data, so its copy holds the committed rows, and its undo
// puts them back rather than emptying the table.
TEST_F(CliLock, ASnapshotWaitsForTheCommitOfARunThatLostItsLock)
{
    if (!TestDb().deferredConstraints || !TestDb().canEndSessions)
        GTEST_SKIP() << "a COMMIT slowed by a deferred trigger, and its lock session ended, are PostgreSQL's here";
    PlaceCsb("system.csb");
    ApplyDemoSchema(m_settings);
    {
        CDatabase db;
        db.OpenEx(ServerConnectString(m_settings));
        db.ExecuteSQL("DROP TABLE IF EXISTS kobalin_slow");
        db.ExecuteSQL("CREATE TABLE kobalin_slow (n int)");
        db.ExecuteSQL("INSERT INTO kobalin_slow VALUES (1)");
        db.ExecuteSQL(
            "CREATE OR REPLACE FUNCTION kobalin_slow_commit() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN "
            "IF EXISTS (SELECT 1 FROM kobalin_slow) AND COALESCE(current_setting('kobalin.slept', true), '') = '' "
            "THEN PERFORM set_config('kobalin.slept', 'yes', true); PERFORM pg_sleep(3); END IF; "
            "RETURN NULL; END$$");
        db.ExecuteSQL("CREATE CONSTRAINT TRIGGER slow_commit AFTER INSERT ON tableno DEFERRABLE INITIALLY DEFERRED "
                      "FOR EACH ROW EXECUTE FUNCTION kobalin_slow_commit()");
    }
    const std::string sleeping = "SELECT 1 FROM pg_stat_activity WHERE wait_event = 'PgSleep' "
                                 "AND datname = current_database()";
    TempDir other;
    ASSERT_EQ(WriteSettings(other.file("system.cfg"), m_settings), 1);
    std::optional<CliResult> second;
    const CliResult first = RunCli({{"--dir", m_dir.path(), "restore"},
                                    kEnv,
                                    "",
                                    [&](const std::string&) { return !QueryRows(m_settings, sleeping).empty(); },
                                    [&](int) {
                                        QueryRows(m_settings, "DELETE FROM kobalin_slow RETURNING n");
                                        EXPECT_TRUE(EndTheRunLockSession(m_settings));
                                        second = RunCli({{"--dir", other.path(), "restore"}, kEnv, "", {}, {}});
                                    }});
    EXPECT_EQ(first.exitCode, 4) << first.err;
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->exitCode, 0) << second->err;
    // The first run's tableno, committed as its lock went, and nothing after it.
    std::map<std::string, long> firstRun;
    for (const char* table : kTables)
        firstRun[table] = 0;
    firstRun["tableno"] = kRestored.at("tableno");
    const CliResult undo = RunCli({{"--dir", other.path(), "undo"}, kEnv, "", {}, {}});
    EXPECT_EQ(undo.exitCode, 0) << undo.err;
    EXPECT_EQ(Counts(), firstRun);
}

// Sessions of this database that sit idle longer than `timeout` are ended by the server,
// from now until this object goes.
class IdleSessionTimeout {
public:
    IdleSessionTimeout(const ConnectionSettings& settings, const std::string& timeout) : m_settings(settings)
    {
        Alter("SET idle_session_timeout = '" + timeout + "'");
    }
    ~IdleSessionTimeout() { Alter("RESET idle_session_timeout"); }
    IdleSessionTimeout(const IdleSessionTimeout&) = delete;
    IdleSessionTimeout& operator=(const IdleSessionTimeout&) = delete;

private:
    void Alter(const std::string& what)
    {
        CDatabase db;
        db.OpenEx(ServerConnectString(m_settings));
        db.ExecuteSQL("ALTER DATABASE " + m_settings.database + " " + what);
    }
    ConnectionSettings m_settings;
};

// The server drops the idle connection that holds the lock of a long migration; a restore
// from another installation on the same database then gets the lock and starts. Whatever
// the order, no table mixes the rows of the two runs, and the migration says it lost its lock.
TEST_F(CliLock, TwoRunsNeverMixWhenTheServerDropsALockConnection)
{
    if (!TestDb().dropsIdleSessions)
        GTEST_SKIP() << "the server cannot be told to drop idle sessions";
    PlaceCsb("system-big.csb");
    // A file written just now is waited for until it stands still, and the migration's own
    // connection, open meanwhile, would be the one the server drops.
    std::filesystem::last_write_time(m_dir.file("system.csb"),
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    TempDir other;
    ASSERT_EQ(WriteSettings(other.file("system.cfg"), m_settings), 1);
    std::optional<CliResult> second;
    {
        const IdleSessionTimeout idle(m_settings, "300ms");
        const auto start = std::chrono::steady_clock::now();
        const CliResult first =
            RunCli({{"--dir", m_dir.path(), "init"},
                    kEnv,
                    "",
                    [&](const std::string&) {
                        return std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(700);
                    },
                    [&](int) {
                        second = RunCli({{"--dir", other.path(), "restore"}, kEnv, "", {}, {}});
                    }});
        EXPECT_EQ(first.exitCode, 4) << first.err;
        EXPECT_THAT(first.err, HasSubstr("the run's lock on the server was lost"));
    }
    // A migration that ended before the restore was due leaves it to start now.
    if (!second)
        second = RunCli({{"--dir", other.path(), "restore"}, kEnv, "", {}, {}});
    // The restore's own lock connection is idle as long as it waits for the migration.
    EXPECT_TRUE(second->exitCode == 0 || second->exitCode == 4) << second->err;
    std::map<std::string, long> migrated = kMigrated;
    migrated["caipu"] = 20000;
    for (const auto& [table, rows] : Counts()) {
        EXPECT_TRUE(rows == 0 || rows == migrated.at(table) || rows == kRestored.at(table)) << table << " " << rows;
        if (second->exitCode == 0) {
            EXPECT_EQ(rows, kRestored.at(table)) << table;
        }
    }
}

// While a run holds the installation's lock, config set is refused and system.cfg stays as
// it is; and a system.cfg rewritten by other means while the run goes on is not read again:
// the restore that follows the failed migration writes where the run started.
TEST_F(CliLock, ARunKeepsToTheDatabaseItStartedWith)
{
    const ConnectionSettings elsewhere = AnotherTestDatabase(m_settings, m_dir, "elsewhere");
    ApplyDemoSchema(elsewhere);
    PlaceCsb("system-dupkey.csb");  // refused at its last table, after the wait below
    const std::string cfg = m_dir.file("system.cfg");
    const std::string before = ReadFileBytes(cfg);
    const TempDir side;
    const CliResult r = RunWaitingOn({"init"}, "opright", [&] {
        const CliResult set = RunCli({{"--dir", m_dir.path(), "config", "set", "--server", elsewhere.server,
                                       "--database", elsewhere.database, "--user", elsewhere.user, "--password-stdin"},
                                      kEnv,
                                      elsewhere.password + "\n",
                                      {},
                                      {}});
        EXPECT_EQ(set.exitCode, 8) << set.err;
        EXPECT_EQ(set.err, "another initialisation is running in " + m_dir.path() + "; system.cfg was not changed\n");
        EXPECT_EQ(ReadFileBytes(cfg), before);
        // Another program's save, which no lock stops.
        EXPECT_EQ(WriteSettings(side.file("system.cfg"), elsewhere), 1);
        EXPECT_EQ(std::rename(side.file("system.cfg").c_str(), cfg.c_str()), 0);
    });
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_EQ(Counts(), kRestored);
    for (const char* table : kTables)
        EXPECT_EQ(CountRows(elsewhere, table), 0) << table;
}

}  // namespace
