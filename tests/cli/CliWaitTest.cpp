// kobalin-cli when another session holds a lock on a table it must change: the statement's
// time limit ends the wait, and Ctrl-C cancels it; either way no table is left half-done.
#include "cli/CliInstallation.h"
#include "cli/CliRunner.h"
#include "settings/Settings.h"
#include "common/LockHolder.h"
#include "common/TempDir.h"
#include "common/TestDatabase.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <signal.h>

#include <cstdlib>
#include <iterator>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace {

using testing::HasSubstr;
using testing::Not;

class CliWait : public CliInstallation {
protected:
    // Runs `job` while another session locks `table` against changes (or, with `everything`,
    // against reads too); once the job waits for that lock it gets Ctrl-C. The lock is given
    // back before the counts are taken.
    CliResult InterruptedWhileWaiting(const std::string& job, const std::string& table,
                                      LockHolder::Blocks blocks = LockHolder::writes)
    {
        std::optional<LockHolder> lock(std::in_place, m_settings, table, blocks);
        const CliResult r = RunCli({{"--dir", m_dir.path(), job},
                                    {{"LC_ALL", "C.UTF-8"}, {"KOBALIN_QUERY_TIMEOUT", "600"}},
                                    "",
                                    [&](const std::string&) { return ASessionWaitsForALock(m_settings, table); },
                                    [](int pid) { ::kill(pid, SIGINT); }});
        lock.reset();
        return r;
    }
};

// The last line of standard error, without its line feed.
std::string LastLine(const std::string& err)
{
    const std::string text = err.empty() || err.back() != '\n' ? err : err.substr(0, err.size() - 1);
    const std::size_t start = text.rfind('\n');
    return start == std::string::npos ? text : text.substr(start + 1);
}

// Restored in this order: tableno, syspara, lotcate, ...; init without system.csb goes on to
// the restore. Either ends with one line of what was kept, and none of the cancel's own error.
TEST_F(CliWait, CtrlCCancelsTheRestoresWaitingStatement)
{
    if (!TestDb().cancelsLockWait)
        GTEST_SKIP() << "a cancel does not end a wait for a lock here: CliStall tries Ctrl-C there";
    for (const char* job : {"restore", "init"}) {
        SCOPED_TRACE(job);
        const CliResult r = InterruptedWhileWaiting(job, "lotcate");
        EXPECT_EQ(r.exitCode, 130) << r.err;
        EXPECT_EQ(LastLine(r.err), "interrupted: tableno, syspara restored; lotcate rolled back; 8 tables untouched");
        EXPECT_THAT(r.err, Not(HasSubstr("State:")));
        EXPECT_THAT(r.err, Not(HasSubstr("恢复数据出错")));
        EXPECT_THAT(r.err, Not(HasSubstr("初始化数据成功!")));
        std::map<std::string, long> expected;
        for (const char* table : kTables)
            expected[table] = 0;
        expected["tableno"] = 16;  // done before Ctrl-C, and kept
        expected["syspara"] = 479;
        EXPECT_EQ(Counts(), expected);
    }
}

// The migration is one transaction: Ctrl-C while it waits leaves every table as it was, and
// init does not go on to the restore.
TEST_F(CliWait, CtrlCCancelsTheMigrationsWaitingStatement)
{
    if (!TestDb().cancelsLockWait)
        GTEST_SKIP() << "a cancel does not end a wait for a lock here: CliStall tries Ctrl-C there";
    PlaceCsb("system.csb");
    for (const char* job : {"migrate", "init"}) {
        SCOPED_TRACE(job);
        const CliResult r = InterruptedWhileWaiting(job, "opright");
        EXPECT_EQ(r.exitCode, 130) << r.err;
        EXPECT_EQ(LastLine(r.err), "interrupted: nothing was migrated");
        EXPECT_THAT(r.err, Not(HasSubstr("State:")));
        EXPECT_THAT(r.err, Not(HasSubstr("恢复")));
        for (const auto& [table, rows] : Counts())
            EXPECT_EQ(rows, 0) << table;
    }
}

// A statement that waits longer than its limit fails like any failed statement: the table
// keeps its rows, the run ends with the database's words, and the tables before stay restored.
TEST_F(CliWait, TheTimeLimitEndsAWaitForALock)
{
    std::optional<LockHolder> lock(std::in_place, m_settings, "lotcate", LockHolder::writes);
    const CliResult r = RunCli(
        {{"--dir", m_dir.path(), "restore"}, {{"LC_ALL", "C.UTF-8"}, {"KOBALIN_QUERY_TIMEOUT", "2"}}, "", {}, {}});
    lock.reset();
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_THAT(r.err, HasSubstr(TestDb().lockTimeOutWords));
    EXPECT_EQ(CountRows(m_settings, "lotcate"), 0);
    if (!TestDb().isFile) {  // SQLite's lock covers the whole file
        EXPECT_EQ(CountRows(m_settings, "tableno"), 16);
        EXPECT_EQ(CountRows(m_settings, "syspara"), 479);
    }
}

// A lock that blocks reads as well holds the run at its snapshot, before its first change:
// Ctrl-C there ends it with 130, the time limit with 9, and no table is touched either way.
TEST_F(CliWait, ALockOnReadsHoldsTheRunAtItsSnapshot)
{
    if (!TestDb().readersWaitForALock)
        GTEST_SKIP() << "readers go past a writer here";
    const std::string folder = std::getenv("KOBALIN_SNAPSHOT_DIR");
    std::filesystem::remove_all(folder);
    const std::map<std::string, long> before = Counts();
    const CliResult interrupted = InterruptedWhileWaiting("restore", "lotcate", LockHolder::everything);
    EXPECT_EQ(interrupted.exitCode, 130) << interrupted.err;
    // Where the server does not read the cancel, the watchdog ends the run and says so last.
    const testing::Matcher<std::string> last =
        TestDb().cancelsLockWait ? testing::Matcher<std::string>(testing::StrEq("interrupted: nothing was changed"))
                                 : HasSubstr("interrupted, and the server stopped answering");
    EXPECT_THAT(LastLine(interrupted.err), last);
    EXPECT_THAT(interrupted.err, Not(HasSubstr("正在初始化数据")));
    EXPECT_EQ(Counts(), before);

    std::optional<LockHolder> lock(std::in_place, m_settings, "lotcate", LockHolder::everything);
    const CliResult outOfTime = RunCli(
        {{"--dir", m_dir.path(), "restore"}, {{"LC_ALL", "C.UTF-8"}, {"KOBALIN_QUERY_TIMEOUT", "2"}}, "", {}, {}});
    lock.reset();
    EXPECT_EQ(outOfTime.exitCode, 9) << outOfTime.err;
    EXPECT_THAT(outOfTime.err, HasSubstr("无法保存当前数据的副本, 没有做任何更改!"));
    EXPECT_THAT(outOfTime.err, HasSubstr("could not keep a copy of the current data; nothing was changed: table "
                                         "lotcate could not be read: "));
    EXPECT_THAT(outOfTime.err, HasSubstr(TestDb().lockTimeOutWords));
    EXPECT_THAT(outOfTime.err, Not(HasSubstr("正在初始化数据")));
    EXPECT_EQ(Counts(), before);
    // Neither left a snapshot, whole or partial.
    std::error_code error;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder, error), std::filesystem::directory_iterator()),
              0);
}

}  // namespace
