#include "db/CDBException.h"
#include "db/CDatabase.h"
#include "db/CStatementBatch.h"
#include "db/OdbcDiagnostics.h"
#include "db/StatementCancel.h"
#include "settings/Settings.h"
#include "common/LockHolder.h"
#include "common/TempDir.h"
#include "common/TestDatabase.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>

// A statement that another session's lock blocks ends in an error: when its time runs out,
// when another thread cancels it, and at once when it starts after every statement of the
// process was cancelled.

namespace {

using testing::HasSubstr;

constexpr int kTimeout = 2;

// Runs `sql` and gives its failure, or none when it ran.
std::optional<CDBException> FailureOf(CDatabase& db, const std::string& sql)
{
    try {
        db.ExecuteSQL(sql);
    } catch (const CDBException& e) {
        return e;
    }
    return std::nullopt;
}

// The words of a statement that ran out of time while waiting for a lock.
std::string TimeoutWords() { return TestDb().lockTimeOutWords; }

class StatementTimeoutTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(HasTestServer());
        m_settings = TestServerSettings(m_dir);
        CDatabase db;
        db.OpenEx(ServerConnectString(m_settings));
        db.ExecuteSQL("DROP TABLE IF EXISTS kb_locked");
        db.ExecuteSQL("CREATE TABLE kb_locked (id INTEGER PRIMARY KEY, name VARCHAR(20))");
        db.ExecuteSQL("INSERT INTO kb_locked (id, name) VALUES (1, 'old')");
    }

    void Open(CDatabase& db, int queryTimeout)
    {
        db.SetQueryTimeout(queryTimeout);
        db.OpenEx(ServerConnectString(m_settings));
    }

    TempDir m_dir;
    ConnectionSettings m_settings;
};

TEST_F(StatementTimeoutTest, ABlockedStatementEndsWhenItsTimeRunsOut)
{
    CDatabase db;
    Open(db, kTimeout);
    std::optional<LockHolder> lock(std::in_place, m_settings, "kb_locked");
    const auto started = std::chrono::steady_clock::now();
    const auto failure = FailureOf(db, "DELETE FROM kb_locked");
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(failure.has_value());
    EXPECT_THAT(failure->m_strError, HasSubstr(TimeoutWords()));
    // Not a measure of speed: without a limit the statement would wait for the lock for ever.
    EXPECT_LT(waited, std::chrono::seconds(kTimeout + 10));
    lock.reset();
    if (!TestDb().endsATimedOutWait)
        return;  // the server carries the DELETE out now; its connection was given up
    // Once the lock is gone the connection is usable, and nothing was deleted.
    EXPECT_EQ(QueryRows(db, "SELECT name FROM kb_locked").size(), 1U);
}

TEST_F(StatementTimeoutTest, AReadOfALockedTableEndsToo)
{
    if (!TestDb().readersWaitForALock)
        GTEST_SKIP() << "readers go past a writer here";
    CDatabase db;
    Open(db, kTimeout);
    const LockHolder lock(m_settings, "kb_locked");
    EXPECT_THROW(QueryRows(db, "SELECT name FROM kb_locked"), CDBException);
}

// psqlODBC would send SET statement_timeout before and after every statement that has a
// limit; the session's limit is set once instead, so the last thing the server saw the
// session run is the statement itself.
TEST_F(StatementTimeoutTest, PsqlodbcSetsTheLimitOnceForTheSession)
{
    if (TestDb().driver != OdbcDriverKind::psqlodbc)
        GTEST_SKIP() << "only psqlODBC keeps the limit in the server's session";
    CDatabase db;
    Open(db, kTimeout);
    const std::vector<Row> pid = QueryRows(db, "SELECT pg_backend_pid()");
    ASSERT_EQ(pid.size(), 1U);
    CDatabase watcher;
    Open(watcher, 0);
    EXPECT_EQ(QueryRows(watcher, "SELECT query FROM pg_stat_activity WHERE pid = " + pid[0][0].value_or("0")),
              (std::vector<Row>{{"SELECT pg_backend_pid()"}}));
    EXPECT_EQ(QueryRows(db, "SHOW statement_timeout"), (std::vector<Row>{{"2s"}}));
}

TEST_F(StatementTimeoutTest, AfterCancelStatementsEveryStatementFailsUntilResumed)
{
    CDatabase db;
    Open(db, kTimeout);
    struct Resume {
        ~Resume() { ResumeStatements(); }
    } resume;
    CancelStatements();
    const auto refused = FailureOf(db, "DELETE FROM kb_locked");
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->m_strError, "cancelled before it ran: DELETE FROM kb_locked");
    EXPECT_THAT(refused->m_strStateNativeOrigin, HasSubstr("State:HY008,"));
    EXPECT_THROW(QueryRows(db, "SELECT name FROM kb_locked"), CDBException);
    ResumeStatements();
    EXPECT_EQ(QueryRows(db, "SELECT name FROM kb_locked").size(), 1U);
}

// Ctrl-C just before a COMMIT stops it too: the transaction is rolled back, not committed.
// No new connection is opened either.
TEST_F(StatementTimeoutTest, AfterCancelStatementsNoCommitOrConnectStarts)
{
    CDatabase db;
    Open(db, kTimeout);
    struct Resume {
        ~Resume() { ResumeStatements(); }
    } resume;
    db.BeginTrans();
    db.ExecuteSQL("INSERT INTO kb_locked (id, name) VALUES (2, 'new')");
    CancelStatements();
    try {
        db.CommitTrans();
        ADD_FAILURE() << "committed after the cancel";
    } catch (const CDBException& e) {
        EXPECT_EQ(e.m_strError, "cancelled before it ran: COMMIT");
    }
    CDatabase other;
    EXPECT_THROW(Open(other, kTimeout), CDBException);
    EXPECT_FALSE(other.IsOpen());
    ResumeStatements();
    EXPECT_EQ(QueryRows(db, "SELECT name FROM kb_locked").size(), 1U) << "the insert was rolled back";
    EXPECT_TRUE(db.BeginTrans()) << "the connection is usable again";
    db.Rollback();
}

TEST_F(StatementTimeoutTest, CancelStatementsEndsAStatementThatWaits)
{
    if (!TestDb().cancelsLockWait)
        GTEST_SKIP() << "a cancel does not end a wait for a lock here";
    CDatabase db;
    Open(db, 0);
    struct Resume {
        ~Resume() { ResumeStatements(); }
    } resume;
    std::optional<LockHolder> lock(std::in_place, m_settings, "kb_locked");
    auto blocked = std::async(std::launch::async, [&] { return FailureOf(db, "DELETE FROM kb_locked"); });
    ASSERT_TRUE(WaitUntilASessionWaitsForALock(m_settings, "kb_locked"));
    CancelStatements();  // from this thread, while the other waits inside the driver
    const auto failure = blocked.get();
    ASSERT_TRUE(failure.has_value());
    EXPECT_THAT(failure->m_strError, HasSubstr(TestDb().cancelledWords));
    ResumeStatements();
    lock.reset();
    EXPECT_FALSE(FailureOf(db, "UPDATE kb_locked SET name='new' WHERE 1=0")) << "later statements run again";
}

// A batch that runs out of time is not run again one statement at a time, which would wait
// for the lock a second time: the first statement of the batch is named.
TEST_F(StatementTimeoutTest, ABatchOutOfTimeFailsOnce)
{
    if (!(DriverOf(TestDb().driver).batches.statements > 1))
        GTEST_SKIP() << "this driver does not run batches";
    CDatabase other;
    other.OpenEx(ServerConnectString(m_settings));
    other.BeginTrans();
    other.ExecuteSQL("INSERT INTO kb_locked (id, name) VALUES (4, 'pending')");  // id 4 waits for its commit

    CDatabase db;
    Open(db, kTimeout);
    db.BeginTrans();
    CStatementBatch batch(db, 10);
    std::optional<CDBException> failure;
    try {
        for (int id = 2; id <= 6; ++id)
            batch.Add("INSERT INTO kb_locked (id, name) VALUES (" + std::to_string(id) + ", 'new')");
        batch.Flush();
    } catch (const CDBException& e) {
        failure = e;
    }
    // A server that goes on waiting past the limit leaves FreeTDS no answer to its cancel:
    // the connection is given up, and the server drops what the batch did with it.
    if (TestDb().endsATimedOutWait)
        EXPECT_TRUE(db.Rollback());
    else
        EXPECT_THROW(db.Rollback(), CDBException);
    other.Rollback();
    ASSERT_TRUE(failure.has_value());
    EXPECT_THAT(failure->m_strError, HasSubstr(TimeoutWords()));
    EXPECT_EQ(batch.FailedStatement(), "INSERT INTO kb_locked (id, name) VALUES (2, 'new')");
}

// What each real driver gives as the state of a statement that was stopped (cancelled, out
// of time) and of one that failed for what it does: the layer tells the two apart by the
// states alone, so a stopped batch is not replayed and a stopped confirmation of the run's
// lock is not taken for a lost lock. SQLite ODBC gives HY000 to every failure of SQLite's
// own (only the native code differs), so its time-out is not told apart; it neither runs
// batches nor has a server lock.
struct StopCase {
    const char* name;
    bool asked;  // whether the database can be asked this
    std::function<std::optional<CDBException>(CDatabase& db, const ConnectionSettings& settings)> provoke;
    std::string state;
    bool stopped;
};

// The state of a report's first line ("State:23505" or "State:HY000,Native:19").
std::string StateOf(const std::string& reported) { return reported.substr(6, reported.find(',') - 6); }

TEST_F(StatementTimeoutTest, StatesTellAStoppedStatementFromAFailedOne)
{
    struct Resume {
        ~Resume() { ResumeStatements(); }
    } resume;
    const TestDbRow& row = TestDb();
    const std::vector<StopCase> cases = {
        {"out of time waiting for a lock", true,
         [](CDatabase& db, const ConnectionSettings& settings) {
             const LockHolder lock(settings, "kb_locked");
             return FailureOf(db, "DELETE FROM kb_locked WHERE id < 0");  // no row: it may still be carried out
         },
         row.lockTimeOutState, row.lockTimeOutIsStopped},
        {"cancelled from another thread while it waits", row.cancelsLockWait,
         [](CDatabase& db, const ConnectionSettings& settings) {
             const LockHolder lock(settings, "kb_locked");
             auto blocked = std::async(std::launch::async, [&] { return FailureOf(db, "DELETE FROM kb_locked"); });
             EXPECT_TRUE(WaitUntilASessionWaitsForALock(settings, "kb_locked"));
             CancelStatements();
             auto failure = blocked.get();
             ResumeStatements();
             return failure;
         },
         row.cancelledState, true},
        {"refused to start after a cancel", true,
         [](CDatabase& db, const ConnectionSettings&) {
             CancelStatements();
             auto failure = FailureOf(db, "DELETE FROM kb_locked");
             ResumeStatements();
             return failure;
         },
         "HY008", true},
        {"a duplicate key", true,
         [](CDatabase& db, const ConnectionSettings&) {
             return FailureOf(db, "INSERT INTO kb_locked (id, name) VALUES (1, 'again')");
         },
         StateOf(row.duplicateKey.front().state), false},
    };
    for (const StopCase& c : cases) {
        if (!c.asked)
            continue;
        SCOPED_TRACE(c.name);
        CDatabase db;
        Open(db, kTimeout);
        const std::optional<CDBException> failure = c.provoke(db, m_settings);
        ASSERT_TRUE(failure.has_value());
        EXPECT_TRUE(failure->HasState(SqlState::FromText(c.state))) << failure->m_strStateNativeOrigin;
        EXPECT_EQ(StatementWasCancelled(*failure), c.stopped) << failure->m_strStateNativeOrigin;
        // The typed states are those of the report's lines, in their order.
        std::string lines;
        for (const SqlState& state : failure->m_states)
            lines += std::string(lines.empty() ? "" : "\n") + "State:" + std::string(state.text()) + ",";
        std::string reported;
        for (std::size_t at = 0; at < failure->m_strStateNativeOrigin.size();) {
            const std::size_t end =
                std::min(failure->m_strStateNativeOrigin.find('\n', at), failure->m_strStateNativeOrigin.size());
            const std::string line = failure->m_strStateNativeOrigin.substr(at, end - at);
            reported += std::string(reported.empty() ? "" : "\n") + line.substr(0, line.find(',') + 1);
            at = end + 1;
        }
        EXPECT_EQ(lines, reported);
    }
}

}  // namespace
