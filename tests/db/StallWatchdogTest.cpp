// The watchdog over running driver calls, in this process: which call it gives up on, and
// when. A stopped backend stands for a server that stopped answering.
#include "db/CDBException.h"
#include "db/CDatabase.h"
#include "db/CStallWatchdog.h"
#include "settings/Settings.h"
#include "common/FrozenBackend.h"
#include "common/LockHolder.h"
#include "common/TempDir.h"
#include "common/TestDatabase.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

class StallWatchdogTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!TestDb().canFreezeBackend)
            GTEST_SKIP() << "needs a server process to stop";
        m_settings = TestServerSettings(m_dir);
        CDatabase db;
        db.OpenEx(ServerConnectString(m_settings));
        db.ExecuteSQL("DROP TABLE IF EXISTS kb_locked");
        db.ExecuteSQL("CREATE TABLE kb_locked (id INTEGER PRIMARY KEY)");
    }

    void Open(CDatabase& db, int queryTimeout)
    {
        db.SetQueryTimeout(queryTimeout);
        db.OpenEx(ServerConnectString(m_settings));
    }

    TempDir m_dir;
    ConnectionSettings m_settings;
};

// A call with a short limit that starts while one with a long limit runs is given up on at
// its own bound, not at the other's.
TEST_F(StallWatchdogTest, TheCallPastItsBoundIsGivenUpOnWhateverRunsBeside)
{
    std::optional<LockHolder> lock(std::in_place, m_settings, "kb_locked");
    CDatabase patient;
    Open(patient, 600);
    auto waiting = std::async(std::launch::async, [&] {
        try {
            patient.ExecuteSQL("DELETE FROM kb_locked");
        } catch (const CDBException&) {
        }
    });
    ASSERT_TRUE(WaitUntilASessionWaitsForALock(m_settings, "kb_locked"));

    CDatabase stalled;
    Open(stalled, 1);
    const auto pid = QueryRows(stalled, TestDb().ownSession).front().front();
    std::optional<FrozenBackend> frozen(std::in_place, std::atoi(pid->c_str()), std::chrono::seconds(60));
    std::mutex mutex;
    std::vector<StalledCall> givenUp;
    std::promise<void> firstGivenUp;
    const Clock::time_point started = Clock::now();
    {
        const CStallWatchdog watchdog([&](const StalledCall& call) {
            const std::lock_guard guard(mutex);
            givenUp.push_back(call);
            if (givenUp.size() == 1)
                firstGivenUp.set_value();
        });
        auto answered = std::async(std::launch::async, [&] { stalled.ExecuteSQL("SELECT 1"); });
        const bool inTime = firstGivenUp.get_future().wait_for(std::chrono::seconds(40)) == std::future_status::ready;
        frozen.reset();  // the call it gave up on may now end
        answered.get();
        EXPECT_TRUE(inTime);
    }
    lock.reset();
    waiting.get();

    ASSERT_EQ(givenUp.size(), 1U) << "only the call past its bound";
    const StalledCall& call = givenUp.front();
    EXPECT_EQ(call.kind, StalledCall::statement);
    EXPECT_EQ(call.what, "SELECT 1");
    EXPECT_EQ(call.driver, DriverOf(TestDb().driver).label);
    EXPECT_EQ(call.limitSeconds, 1);
    EXPECT_FALSE(call.afterCancel);
    EXPECT_FALSE(call.inTransaction);
    EXPECT_GE(call.runningSeconds, 1 + static_cast<int>(CStallWatchdog::kLimitGrace.count()));
    // Not a measure of speed: a watchdog that slept until the long limit would take ten minutes.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(40));

    // The connection given up on takes no further call; the others go on.
    try {
        stalled.ExecuteSQL("SELECT 2");
        ADD_FAILURE() << "a call reached the connection given up on";
    } catch (const CDBException& e) {
        EXPECT_TRUE(e.HasState(SqlStates::kGivenUp)) << e.m_strError;
    }
    EXPECT_NO_THROW(patient.ExecuteSQL("SELECT 1"));
}

}  // namespace
