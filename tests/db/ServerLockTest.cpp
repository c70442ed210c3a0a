// The server's lock of a run against the real databases: PostgreSQL has one (a session
// advisory lock), SQLite none.
#include "settings/Settings.h"
#include "db/CDBException.h"
#include "db/CServerLock.h"
#include "common/TempDir.h"
#include "common/TestDatabase.h"

#include <gtest/gtest.h>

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
    if (TestDbKind() != "postgresql") {
        EXPECT_EQ(first.TryLock(m_connect, 15), CServerLock::unsupported);
        EXPECT_FALSE(first.IsHeld());
        return;
    }
    ASSERT_EQ(first.TryLock(m_connect, 15), CServerLock::held);
    EXPECT_TRUE(first.IsHeld());
    EXPECT_EQ(second.TryLock(m_connect, 15), CServerLock::busy);
    EXPECT_FALSE(second.IsHeld());
    first.Unlock();
    EXPECT_FALSE(first.IsHeld());
    EXPECT_EQ(second.TryLock(m_connect, 15), CServerLock::held);
}

// The key given in docs/odbc.md: another tool holding it keeps every run out.
TEST_F(ServerLock, TheDocumentedKeyIsTheOneTaken)
{
    if (TestDbKind() != "postgresql")
        GTEST_SKIP() << "SQLite has no server lock";
    EXPECT_EQ(CServerLock::kAdvisoryKey, -7460121357989912192LL);
    CDatabase other;
    other.OpenEx(m_connect);
    QueryRows(other, "SELECT pg_advisory_lock(-7460121357989912192)");
    CServerLock lock;
    EXPECT_EQ(lock.TryLock(m_connect, 15), CServerLock::busy);
    // Other tests' runs take the same key in databases of their own on this server.
    const auto held = QueryRows(other, "SELECT COUNT(*) FROM pg_locks WHERE locktype='advisory' AND "
                                       "classid=2558022438 AND objid=2075451776 AND objsubid=1 AND "
                                       "database=(SELECT oid FROM pg_database WHERE datname=current_database())");
    EXPECT_EQ(held[0][0], std::optional<std::string>("1"));
    other.Close();
    EXPECT_EQ(lock.TryLock(m_connect, 15), CServerLock::held);
}

TEST_F(ServerLock, AServerThatCannotBeReachedThrows)
{
    ConnectionSettings unreachable = TestServerSettings(m_dir);
    if (TestDbKind() == "postgresql")
        unreachable.server = m_dir.file("nobody-listens");
    else
        unreachable.database = m_dir.file("no/such/dir/server.db");
    CServerLock lock;
    EXPECT_THROW(lock.TryLock(ServerConnectString(unreachable), 15), CDBException);
    EXPECT_FALSE(lock.IsHeld());
}

}  // namespace
