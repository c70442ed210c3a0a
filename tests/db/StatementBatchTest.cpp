#include "db/CDBException.h"
#include "db/CDatabase.h"
#include "db/CStatementBatch.h"
#include "db/StatementCancel.h"
#include "settings/Settings.h"
#include "common/GbkText.h"
#include "common/TempDir.h"
#include "common/TestDatabase.h"
#include "support/Tokenizer.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

// Statements run through a batch end as they do one at a time: on PostgreSQL several go to
// a round trip inside a transaction, elsewhere they go one by one, and either way the first
// statement that fails is named with the error it raises alone.

namespace {

constexpr std::size_t kStatementsPerBatch = 3;
constexpr int kStatements = 7;  // two full batches and one statement after them
constexpr int kTakenId = 1000;  // a row already there

// GBK text with second bytes '\' and '{', a quote, a semicolon and a comment mark.
std::string TrickyText() { return Gbk("宫保鸡丁") + "\x95\x5C" + "\x81\x7B" + "O'Brien; -- {x}"; }

std::string Insert(int id, const std::string& name)
{
    return "INSERT INTO kb_items (id, name) VALUES (" + std::to_string(id) + ", '" + DoubleQuotes(name) + "')";
}

// How statement k (from 0) is made to fail.
enum class Fault { none, duplicateKey, refusedValue, syntaxError };

std::string Statement(int k, int failing, Fault fault)
{
    if (k != failing || fault == Fault::none)
        return Insert(k + 1, TrickyText() + std::to_string(k));
    switch (fault) {
    case Fault::duplicateKey:
        return Insert(kTakenId, "again");
    case Fault::refusedValue:
        return "INSERT INTO kb_items (id, name) VALUES ('x" + std::to_string(k) + "', 'n')";
    default:
        return "INSERT INTO kb_items (id, name) VALUES (" + std::to_string(k + 1) + ", 'unclosed)";
    }
}

// The kStatements statements of a case, the `failing`-th one (if any) failing with `fault`.
std::vector<std::string> Statements(int failing = -1, Fault fault = Fault::none)
{
    std::vector<std::string> statements;
    for (int k = 0; k < kStatements; ++k)
        statements.push_back(Statement(k, failing, fault));
    return statements;
}

struct Failure {
    std::string statement;
    std::string error;
    short code = 0;
    std::string state;
    bool operator==(const Failure&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Failure& failure)
{
    return out << "[" << failure.statement << "] " << failure.error << " " << failure.code << " " << failure.state;
}

class StatementBatchTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(HasTestServer());
        m_settings = TestServerSettings(m_dir);
        m_db.OpenEx(ServerConnectString(m_settings));
        m_db.ExecuteSQL("DROP TABLE IF EXISTS kb_items");
        m_db.ExecuteSQL("CREATE TABLE kb_items (id INTEGER PRIMARY KEY, name VARCHAR(80))");
        m_db.ExecuteSQL(Insert(kTakenId, "taken"));
    }

    // The first failure of the statements run one at a time in a transaction, rolled back.
    std::optional<Failure> OneAtATime(const std::vector<std::string>& statements) const
    {
        CDatabase db;
        db.OpenEx(ServerConnectString(m_settings));
        db.BeginTrans();
        std::optional<Failure> failure;
        for (const std::string& statement : statements) {
            try {
                db.ExecuteSQL(statement);
            } catch (const CDBException& e) {
                failure = Failure{statement, e.m_strError, e.m_nRetCode, e.m_strStateNativeOrigin};
                break;
            }
        }
        db.Rollback();
        return failure;
    }

    // Adds the statements, flushing after those listed, and flushes at the end.
    std::optional<Failure> Batched(const std::vector<std::string>& statements, const std::set<int>& flushAfter = {})
    {
        CStatementBatch batch(m_db, kStatementsPerBatch);
        try {
            for (int k = 0; k < static_cast<int>(statements.size()); ++k) {
                batch.Add(statements[static_cast<std::size_t>(k)]);
                if (flushAfter.count(k) != 0)
                    batch.Flush();
            }
            batch.Flush();
        } catch (const CDBException& e) {
            return Failure{batch.FailedStatement(), e.m_strError, e.m_nRetCode, e.m_strStateNativeOrigin};
        }
        return std::nullopt;
    }

    std::vector<Row> Ids() const { return QueryRows(m_settings, "SELECT id FROM kb_items ORDER BY id"); }

    static std::vector<Row> IdsUpTo(int last)
    {
        std::vector<Row> ids;
        for (int id = 1; id <= last; ++id)
            ids.push_back({std::to_string(id)});
        ids.push_back({std::to_string(kTakenId)});
        return ids;
    }

    TempDir m_dir;
    ConnectionSettings m_settings;
    CDatabase m_db;
};

TEST_F(StatementBatchTest, EveryStatementGoesInAndTextsArriveWhole)
{
    const std::vector<std::string> statements = Statements();
    m_db.BeginTrans();
    EXPECT_EQ(Batched(statements), std::nullopt);
    m_db.CommitTrans();
    EXPECT_EQ(Ids(), IdsUpTo(kStatements));
    EXPECT_EQ(QueryRows(m_settings, "SELECT name FROM kb_items WHERE id=3"), (std::vector<Row>{{TrickyText() + "2"}}));
}

// The k-th statement failing, for every k and every kind of failure, inside a transaction:
// the same statement and error as one at a time, and nothing left after the rollback.
TEST_F(StatementBatchTest, KthStatementFailsAsItDoesAlone)
{
    for (const Fault fault : {Fault::duplicateKey, Fault::refusedValue, Fault::syntaxError}) {
        for (int failing = 0; failing < kStatements; ++failing) {
            SCOPED_TRACE("fault " + std::to_string(static_cast<int>(fault)) + ", statement " + std::to_string(failing));
            const std::vector<std::string> statements = Statements(failing, fault);
            const std::optional<Failure> expected = OneAtATime(statements);
            ASSERT_TRUE(expected.has_value());
            EXPECT_EQ(expected->statement, statements[static_cast<std::size_t>(failing)]);
            m_db.BeginTrans();
            EXPECT_EQ(Batched(statements), expected);
            EXPECT_TRUE(m_db.Rollback());
            EXPECT_EQ(Ids(), IdsUpTo(0));
        }
    }
}

// A batch that fails after a statement flushed on its own undoes only its own statements:
// the row of that statement still makes the sixth one a duplicate.
TEST_F(StatementBatchTest, FailedBatchKeepsWhatRanBeforeIt)
{
    const std::vector<std::string> statements{Insert(1, "a"), Insert(2, "b"),     Insert(3, "c"), Insert(4, "d"),
                                              Insert(5, "e"), Insert(4, "again"), Insert(7, "g")};
    const std::optional<Failure> expected = OneAtATime(statements);
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(expected->statement, statements[5]);
    m_db.BeginTrans();
    EXPECT_EQ(Batched(statements, {3}), expected);  // a full batch, the fourth alone, the rest
    m_db.Rollback();
    EXPECT_EQ(Ids(), IdsUpTo(0));
}

// Outside a transaction every statement commits on its own: the ones before the failure stay.
TEST_F(StatementBatchTest, WithoutTransactionStatementsGoOneByOne)
{
    const int failing = 4;
    const std::vector<std::string> statements = Statements(failing, Fault::duplicateKey);
    const std::optional<Failure> failure = Batched(statements);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->statement, statements[failing]);
    EXPECT_EQ(Ids(), IdsUpTo(failing));
}

// PostgreSQL receives the statements of a batch in one message: they share the time the
// server received it.
TEST_F(StatementBatchTest, PostgresqlGetsSeveralStatementsPerRoundTrip)
{
    if (TestDb().driver != OdbcDriverKind::psqlodbc)
        GTEST_SKIP() << "the statement's time is PostgreSQL's";
    m_db.ExecuteSQL("ALTER TABLE kb_items ADD COLUMN received text DEFAULT statement_timestamp()::text");
    const std::vector<std::string> statements = Statements();
    m_db.BeginTrans();
    EXPECT_EQ(Batched(statements), std::nullopt);
    m_db.CommitTrans();
    const auto received =
        QueryRows(m_settings, "SELECT received FROM kb_items WHERE id<>" + std::to_string(kTakenId) + " ORDER BY id");
    ASSERT_EQ(received.size(), static_cast<std::size_t>(kStatements));
    EXPECT_EQ(received[0], received[2]);
    EXPECT_NE(received[2], received[3]);
    EXPECT_EQ(received[3], received[5]);
    EXPECT_NE(received[5], received[6]);
}

// Ctrl-C between two batches: the next batch is refused before it runs. Its error names the
// batch by its first statement and how many came with it, not by its whole text (up to
// 256 KB), which every report of the failure would carry.
TEST_F(StatementBatchTest, ABatchCancelledBeforeItRunsIsNamedByItsFirstStatement)
{
    const std::vector<std::string> statements = Statements();
    struct Resume {
        ~Resume() { ResumeStatements(); }
    } resume;
    m_db.BeginTrans();
    CStatementBatch batch(m_db, kStatementsPerBatch);
    for (std::size_t k = 0; k < kStatementsPerBatch; ++k)
        batch.Add(statements[k]);  // the first batch runs with its last statement
    CancelStatements();
    std::optional<Failure> failure;
    try {
        for (std::size_t k = kStatementsPerBatch; k < statements.size(); ++k)
            batch.Add(statements[k]);
        batch.Flush();
    } catch (const CDBException& e) {
        failure = Failure{batch.FailedStatement(), e.m_strError, e.m_nRetCode, e.m_strStateNativeOrigin};
    }
    ResumeStatements();
    ASSERT_TRUE(failure.has_value());
    const std::string& first = statements[kStatementsPerBatch];
    EXPECT_EQ(failure->statement, first);
    // Elsewhere each statement goes alone, and is refused alone.
    const std::string batched = " and the " + std::to_string(kStatementsPerBatch - 1) + " statements queued after it";
    EXPECT_EQ(failure->error,
              "cancelled before it ran: " + first + (DriverOf(TestDb().driver).batches.statements > 1 ? batched : ""));
    EXPECT_NE(failure->state.find("State:HY008,"), std::string::npos) << failure->state;
    m_db.Rollback();
    EXPECT_EQ(Ids(), IdsUpTo(0));
}

}  // namespace
