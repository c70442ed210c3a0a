// The server's lock of a run against the real databases: PostgreSQL has one (a session
// advisory lock), SQLite none.
#include "settings/Settings.h"
#include "db/CDBException.h"
#include "db/CDbTransaction.h"
#include "db/CServerLock.h"
#include "db/OdbcConnectString.h"
#include "db/OdbcDiagnostics.h"
#include "db/OdbcDriver.h"
#include "common/LockHolder.h"
#include "common/TempDir.h"
#include "common/TestDatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

class ServerLock : public testing::Test {
protected:
    void SetUp() override
    {
        if (!HasTestServer())
            GTEST_SKIP() << "no server in this run";
        m_connect = ServerConnectString(TestServerSettings(m_dir));
    }
    TempDir m_dir;
    std::string m_connect;
};

TEST_F(ServerLock, OneSessionHoldsItUntilItGivesItBack)
{
    CServerLock first;
    CServerLock second;
    if (!TestDb().hasServerLock) {
        EXPECT_EQ(first.TryLock(m_connect, 15), CServerLock::unsupported);
        EXPECT_FALSE(first.IsHeld());
        return;
    }
    ASSERT_EQ(first.TryLock(m_connect, 15), CServerLock::held);
    EXPECT_TRUE(first.IsHeld());
    const std::string& answered = TestDb().runLockHeldElsewhereAnswer;
    EXPECT_EQ(second.TryLock(m_connect, 15), answered.empty() ? CServerLock::busy : CServerLock::notGranted);
    EXPECT_FALSE(second.IsHeld());
    EXPECT_EQ(second.Answer(), answered.empty() ? "-1: another session holds it" : answered);
    first.Unlock();
    EXPECT_FALSE(first.IsHeld());
    EXPECT_EQ(second.TryLock(m_connect, 15), CServerLock::held);
}

// The lock as docs/odbc.md gives it: another tool holding it keeps every run out.
TEST_F(ServerLock, TheDocumentedKeyIsTheOneTaken)
{
    if (!TestDb().hasServerLock)
        GTEST_SKIP() << "no server lock here";
    EXPECT_EQ(CServerLock::kAdvisoryKey, -7460121357989912192LL);
    CDatabase other;
    other.OpenEx(m_connect);
    QueryRows(other, TestDb().takeRunLock);
    CServerLock lock;
    EXPECT_EQ(lock.TryLock(m_connect, 15),
              TestDb().runLockHeldElsewhereAnswer.empty() ? CServerLock::busy : CServerLock::notGranted);
    // Other tests' runs take the same key in databases of their own on this server.
    const auto held = QueryRows(other, TestDb().runLockHeld);
    EXPECT_EQ(held[0][0], std::optional<std::string>("1"));
    other.Close();
    EXPECT_EQ(lock.TryLock(m_connect, 15), CServerLock::held);
}

// The lock of changes as docs/odbc.md gives it: a transaction of a run holds it to its end.
TEST_F(ServerLock, TheLockOfChangesIsTheDocumentedKeyHeldByTheTransaction)
{
    if (!TestDb().hasServerLock)
        GTEST_SKIP() << "no server lock here";
    EXPECT_EQ(CServerLock::kChangesKey, 6877135391355173047LL);
    const std::string held = TestDb().changesLockHeld;
    CServerLock lock;
    ASSERT_EQ(lock.TryLock(m_connect, 15), CServerLock::held);
    CDatabase work;
    work.OpenEx(m_connect);
    {
        CDbTransaction transaction(work, &lock);
        EXPECT_EQ(QueryRows(work, held)[0][0], std::optional<std::string>("1"));
        transaction.Commit();
    }
    EXPECT_EQ(QueryRows(work, held)[0][0], std::optional<std::string>("0"));
}

// Every transaction of a run takes the lock of changes before anything else: while one is
// open, another waits for it (here until its time limit), and goes ahead once it ended.
TEST_F(ServerLock, TransactionsThatTakeTheLockOfChangesNeverOverlap)
{
    if (!TestDb().hasServerLock)
        GTEST_SKIP() << "no server lock here";
    CServerLock lock;
    ASSERT_EQ(lock.TryLock(m_connect, 15), CServerLock::held);
    CDatabase first;
    first.OpenEx(m_connect);
    CDatabase second;
    second.SetQueryTimeout(1);
    second.OpenEx(m_connect);
    {
        CDbTransaction open(first, &lock);
        try {
            CDbTransaction waiting(second, &lock);
            ADD_FAILURE() << "a second transaction took the lock of changes beside the first";
        } catch (const CDBException& e) {
            EXPECT_TRUE(StatementWasCancelled(e)) << e.m_strError;
        }
        open.Commit();
    }
    if (!TestDb().endsATimedOutWait) {
        second.Close();  // given up after its time ran out
        second.OpenEx(m_connect);
    }
    CDbTransaction after(second, &lock);
    after.Commit();
}

// Confirmed on the lock's own connection: while it holds the lock a commit goes through;
// once the server has ended that session (another run may hold the lock by then), the
// commit fails, saying so, and keeps nothing. Without a server lock nothing is asked.
TEST_F(ServerLock, ACommitAfterTheLockWasLostFailsAndKeepsNothing)
{
    const ConnectionSettings settings = TestServerSettings(m_dir);
    CDatabase work;
    work.OpenEx(m_connect);
    work.ExecuteSQL("DROP TABLE IF EXISTS lock_probe");
    work.ExecuteSQL("CREATE TABLE lock_probe (n integer)");
    const auto rows = [&] { return QueryRows(work, "SELECT COUNT(*) FROM lock_probe")[0][0]; };
    CServerLock lock;
    const bool serverLock = lock.TryLock(m_connect, 15) == CServerLock::held;
    EXPECT_EQ(serverLock, TestDb().hasServerLock);
    {
        CDbTransaction transaction(work, &lock);
        work.ExecuteSQL("INSERT INTO lock_probe VALUES (1)");
        EXPECT_NO_THROW(transaction.Commit());
    }
    EXPECT_EQ(rows(), std::optional<std::string>("1"));
    if (!serverLock)
        return;

    ASSERT_TRUE(EndTheRunLockSession(settings));
    CServerLock another;
    ASSERT_EQ(another.TryLock(m_connect, 15), CServerLock::held);
    {
        CDbTransaction transaction(work, &lock);
        work.ExecuteSQL("INSERT INTO lock_probe VALUES (2)");
        try {
            transaction.Commit();
            ADD_FAILURE() << "committed without the lock";
        } catch (const CDBException& e) {
            EXPECT_TRUE(RunLockWasLost(e)) << e.m_strStateNativeOrigin;
            EXPECT_THAT(e.m_strError,
                        testing::StartsWith(
                            "this run no longer holds its lock on the server (kobalin initialise data): "));
        }
    }
    EXPECT_EQ(rows(), std::optional<std::string>("1"));
}

TEST_F(ServerLock, AServerThatCannotBeReachedThrows)
{
    const ConnectionSettings unreachable = UnreachableSettings(TestServerSettings(m_dir), m_dir);
    const std::string connect = ServerConnectString(unreachable);
    CServerLock lock;
    EXPECT_NO_THROW(lock.ThrowWhenUnreachable());
    if (!DriverOf(DriverKindOf(ParseConnectString(connect))).serverLock) {
        // A server without a lock is not connected to for one: nothing can fail.
        EXPECT_EQ(lock.TryLock(connect, 15), CServerLock::unsupported);
        EXPECT_NO_THROW(lock.ThrowWhenUnreachable());
        return;
    }
    EXPECT_THROW(lock.TryLock(connect, 15), CDBException);
    EXPECT_FALSE(lock.IsHeld());
    // The run's jobs are refused their connects with the same failure, until the lock is tried again.
    try {
        lock.ThrowWhenUnreachable();
        ADD_FAILURE() << "a job of the run could connect";
    } catch (const CDBException& e) {
        EXPECT_FALSE(e.m_strError.empty());
    }
    EXPECT_EQ(lock.TryLock(m_connect, 15), CServerLock::held);
    EXPECT_NO_THROW(lock.ThrowWhenUnreachable());
}

// A driver the layer does not know (here the SQLite driver under another file name) is sent
// no lock statement of any server: the run goes without a server lock, as on SQLite.
TEST(ServerLockOfAnUnknownDriver, NoLockStatementIsSent)
{
    TempDir dir;
    std::filesystem::create_symlink(KOBALIN_ODBC_DRIVER_DIR "/libsqlite3odbc.so", dir.file("libstandin.so"));
    const std::string connect = "Driver=" + dir.file("libstandin.so") + ";Database=" + dir.file("standin.db") + ";";
    ASSERT_EQ(DriverKindOf(ParseConnectString(connect)), OdbcDriverKind::unknown);
    CServerLock lock;
    EXPECT_EQ(lock.TryLock(connect, 15), CServerLock::unsupported);
    EXPECT_FALSE(lock.IsHeld());
    CDatabase work;
    work.OpenEx(connect);
    work.ExecuteSQL("CREATE TABLE probe (n integer)");
    CDbTransaction transaction(work, &lock);
    work.ExecuteSQL("INSERT INTO probe VALUES (1)");
    EXPECT_NO_THROW(transaction.Commit());
}

}  // namespace
