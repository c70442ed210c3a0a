// What one run of the initialise-data command holds from its start to its end, against the
// real databases: system.cfg as it was read when the run was let in, and (PostgreSQL) the
// server's lock, which each of its transactions confirms before it commits. And what each
// of the runs init, migrate and restore does of the two jobs.
#include "snapshot/CSnapshotFolder.h"
#include "jobs/InitData.h"
#include "jobs/RunTables.h"
#include "settings/Settings.h"
#include "common/DemoInstallation.h"
#include "common/GbkText.h"
#include "common/LockHolder.h"
#include "common/RecordingUI.h"
#include "common/RunFiles.h"
#include "common/TempDir.h"
#include "common/TestDatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using testing::HasSubstr;

class RunLockTest : public DemoInstallation {
protected:
    void SetUp() override
    {
        if (!HasTestServer())
            GTEST_SKIP() << "no server in this run";
        RemoveTraceAndLog();
        DemoInstallation::SetUp();
        // Refused at its last table: the restore follows the migration.
        PlaceCsb("system-dupkey.csb");
    }
    CInstallation m_installation{m_dir.path()};
    RecordingUI m_ui;
};

// system.cfg is made to name another database between the migration and the restore: the
// restore still writes into the database the run started with.
TEST_F(RunLockTest, TheRunKeepsToTheDatabaseItStartedWith)
{
    const ConnectionSettings elsewhere = AnotherTestDatabase(m_settings, m_dir, "elsewhere");
    ApplyDemoSchema(elsewhere);
    const TempDir side;
    const InitDataOutcome outcome = RunInitData(m_installation, [&](const InitDataOutcome&) {
        // Another program's save: a save of this one is refused while the run holds its lock.
        EXPECT_EQ(WriteSettings(side.file("system.cfg"), elsewhere), 1);
        EXPECT_EQ(std::rename(side.file("system.cfg").c_str(), m_dir.file("system.cfg").c_str()), 0);
        return true;
    });
    EXPECT_EQ(outcome.state, InitDataOutcome::restored);
    EXPECT_EQ(CountRows(m_settings, "tableno"), 16);
    EXPECT_EQ(CountRows(m_settings, "syspara"), 479);
    for (const std::string& table : MigratedFirstTables())
        EXPECT_EQ(CountRows(elsewhere, table), 0) << table;
}

// The server ends the session of the run's lock before the restore: the restore's first
// table is rolled back at its commit, the run stops there and says so in its own box.
TEST_F(RunLockTest, ALostServerLockStopsTheRunWithItsBox)
{
    if (!TestDb().hasServerLock)
        GTEST_SKIP() << "no server lock here";
    const InitDataOutcome outcome = RunInitData(m_installation, [&](const InitDataOutcome&) {
        EXPECT_TRUE(EndTheRunLockSession(m_settings));
        return true;
    });
    EXPECT_EQ(outcome.state, InitDataOutcome::restoreStopped);
    EXPECT_TRUE(outcome.LockLost());
    EXPECT_EQ(m_ui.Boxes(),
              std::vector<std::string>{Gbk("数据库服务器上的初始化锁已丢失, 未提交的更改已回滚, 初始化已停止!")});
    EXPECT_THAT(TraceText(), HasSubstr("this run no longer holds its lock on the server (kobalin initialise data)"));
    for (const std::string& table : MigratedFirstTables())
        EXPECT_EQ(CountRows(m_settings, table), 0) << table;
}

// Each run does its own part after a snapshot named after it, which then records what the
// run did: migrate never falls back to the restore, and restore never migrates.
TEST_F(RunLockTest, EachRunDoesItsOwnJobsAndNamesItsSnapshot)
{
    struct Case {
        DataJob job;
        InitDataOutcome::State state;
        Failure::Stage migration;  // none: not tried
        const char* recorded;
    };
    const Case cases[] = {
        {DataJob::init, InitDataOutcome::restored, Failure::tableCopy, snapshot_outcome::restored},
        {DataJob::migrate, InitDataOutcome::migrationFailed, Failure::tableCopy, snapshot_outcome::failed},
        {DataJob::restore, InitDataOutcome::restored, Failure::none, snapshot_outcome::restored},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(DataJobName(c.job));
        ApplyDemoSchema(m_settings);
        const InitDataOutcome outcome = RunDataJob(m_installation, c.job);
        ASSERT_EQ(outcome.lock.result, RunLockOutcome::acquired);
        EXPECT_EQ(outcome.state, c.state);
        EXPECT_EQ(outcome.migration.stage, c.migration);
        EXPECT_EQ(CountRows(m_settings, "syspara"), outcome.RestoreRan() ? 479 : 0);
        ASSERT_EQ(outcome.snapshot.status, SnapshotTaken::taken);
        const std::optional<SnapshotEntry> kept = CSnapshotFolder().Find(outcome.snapshot.id);
        ASSERT_TRUE(kept.has_value());
        EXPECT_EQ(kept->info.job, DataJobName(c.job));
        EXPECT_EQ(kept->info.outcome, c.recorded);
    }
}

}  // namespace
