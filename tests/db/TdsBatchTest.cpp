#include "db/CDBException.h"
#include "db/CDatabase.h"
#include "db/CStatementBatch.h"
#include "db/StatementCancel.h"
#include "db/TdsServer.h"
#include "common/GbkText.h"
#include "common/TestDatabase.h"
#include "support/Tokenizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

// On a TDS server through FreeTDS, statements run through a batch end as they do one at a
// time, whichever way the server takes a failure: it goes on with the next statement (a key,
// NULL, length or check it refuses), ends the batch (a value it cannot convert), ends the
// transaction with it (Babelfish for most errors, SQL Server for some), or runs none of the
// batch (a statement it cannot parse, a column it does not know).

namespace {

constexpr std::size_t kPerBatch = 3;
constexpr int kStatements = 7;  // two full batches and one statement after them
constexpr int kTakenId = 1000;  // a row already there
constexpr int kTriggerRefuses = 666;

// GBK text with second bytes '\' and '{', a quote, a semicolon and a comment mark.
std::string TrickyText() { return Gbk("宫保鸡丁") + "\x95\x5C" + "\x81\x7B" + "O'Brien; -- {x}"; }

std::string Insert(int id, const std::string& name, const std::string& amount = "1")
{
    return "INSERT INTO kb_items (id, name, amount) VALUES (" + std::to_string(id) + ", '" + DoubleQuotes(name) +
           "', " + amount + ")";
}

enum class Fault {
    duplicateKey,      // of a row there before
    duplicateOfFirst,  // of the first statement's row, in an earlier batch
    nullName,
    tooLong,
    checkRefused,
    notANumber,
    overflow,
    missingColumn,
    syntaxError,
    triggerRefuses,
};

struct FaultCase {
    Fault fault;
    const char* what;
    int firstPosition;  // the first statement that can carry it
};

const FaultCase kFaults[] = {
    {Fault::duplicateKey, "duplicate key", 0},
    {Fault::duplicateOfFirst, "duplicate of a row an earlier statement inserted", 1},
    {Fault::nullName, "NULL in a NOT NULL column", 0},
    {Fault::tooLong, "a text longer than its column", 0},
    {Fault::checkRefused, "a check constraint", 0},
    {Fault::notANumber, "a text where a number goes", 0},
    {Fault::overflow, "a number too large for its column", 0},
    {Fault::missingColumn, "a column the table lacks", 0},
    {Fault::syntaxError, "a statement the server cannot parse", 0},
    {Fault::triggerRefuses, "a row the table's trigger refuses", 0},
};

std::string Statement(int k, int failing, Fault fault)
{
    const std::string id = std::to_string(k + 1);
    if (k != failing)
        return Insert(k + 1, TrickyText() + std::to_string(k));
    switch (fault) {
    case Fault::duplicateKey:
        return Insert(kTakenId, "again");
    case Fault::duplicateOfFirst:
        return Insert(1, "again");
    case Fault::nullName:
        return "INSERT INTO kb_items (id, name, amount) VALUES (" + id + ", NULL, 1)";
    case Fault::tooLong:
        return Insert(k + 1, std::string(81, 'x'));
    case Fault::checkRefused:
        return Insert(k + 1, "n", "999");
    case Fault::notANumber:
        return "INSERT INTO kb_items (id, name, amount) VALUES ('x" + id + "', 'n', 1)";
    case Fault::overflow:
        return Insert(k + 1, "n", "123456789");
    case Fault::missingColumn:
        return "INSERT INTO kb_items (id, nope) VALUES (" + id + ", 'n')";
    case Fault::syntaxError:
        return "INSERT INTO kb_items (id, name, amount) VALUES (" + id + ", 'unclosed, 1)";
    case Fault::triggerRefuses:
        return Insert(kTriggerRefuses, "n");
    }
    return {};
}

std::vector<std::string> Statements(int failing = -1, Fault fault = Fault::duplicateKey)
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

// Rolls back what the connection holds. A server that ended the transaction itself refuses
// the ROLLBACK, and the connection is then closed: it is opened again.
void EndTransaction(CDatabase& db, const std::string& connect)
{
    try {
        db.Rollback();
    } catch (const CDBException&) {
    }
    if (!db.IsOpen())
        db.OpenEx(connect);
}

class TdsBatchTest : public testing::Test {
protected:
    void SetUp() override
    {
        const std::optional<TdsServer> server = TestTdsServer();
        if (!server)
            GTEST_SKIP() << kNoTdsServer;
        m_connect = server->ConnectString("kt_db_tds_batch");
        m_db.OpenEx(m_connect);
        m_db.ExecuteSQL("DROP TABLE IF EXISTS kb_items");
        m_db.ExecuteSQL("CREATE TABLE kb_items (id INTEGER PRIMARY KEY, name VARCHAR(80) NOT NULL, "
                        "amount NUMERIC(6,2) CHECK (amount < 500))");
        // Every row it sees sends a message, as its own result before the statement's.
        CreateTrigger("PRINT 'row checked'");
        m_db.ExecuteSQL(Insert(kTakenId, "taken"));
    }

    void CreateTrigger(const std::string& firstStatement)
    {
        m_db.ExecuteSQL("DROP TRIGGER IF EXISTS kb_items_check");
        m_db.ExecuteSQL("CREATE TRIGGER kb_items_check ON kb_items AFTER INSERT AS BEGIN " + firstStatement +
                        "; IF EXISTS (SELECT 1 FROM inserted WHERE id = " + std::to_string(kTriggerRefuses) +
                        ") RAISERROR('refused by the trigger', 16, 1) END");
    }

    // The first failure of the statements run one at a time in a transaction, rolled back.
    std::optional<Failure> OneAtATime(const std::vector<std::string>& statements) const
    {
        CDatabase db;
        db.OpenEx(m_connect);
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
        EndTransaction(db, m_connect);
        return failure;
    }

    std::optional<Failure> Batched(const std::vector<std::string>& statements)
    {
        // As the lock of changes leaves a session: no row counts unless a batch asks for them.
        m_db.ExecuteSQL("SET NOCOUNT ON");
        m_db.BeginTrans();
        CStatementBatch batch(m_db, kPerBatch);
        std::optional<Failure> failure;
        try {
            for (const std::string& statement : statements)
                batch.Add(statement);
            batch.Flush();
        } catch (const CDBException& e) {
            failure = Failure{batch.FailedStatement(), e.m_strError, e.m_nRetCode, e.m_strStateNativeOrigin};
        }
        EndTransaction(m_db, m_connect);
        return failure;
    }

    std::vector<Row> Ids() const
    {
        CDatabase db;
        db.OpenEx(m_connect);
        return QueryRows(db, "SELECT id FROM kb_items ORDER BY id");
    }

    std::string m_connect;
    CDatabase m_db;
};

const std::vector<Row> kOnlyTakenRow{{std::to_string(kTakenId)}};

TEST_F(TdsBatchTest, EveryStatementGoesInAndTextsArriveWhole)
{
    m_db.BeginTrans();
    CStatementBatch batch(m_db, kPerBatch);
    for (const std::string& statement : Statements())
        batch.Add(statement);
    batch.Flush();
    m_db.CommitTrans();
    EXPECT_EQ(Ids().size(), static_cast<std::size_t>(kStatements + 1));
    EXPECT_EQ(QueryRows(m_db, "SELECT name FROM kb_items WHERE id=3"), (std::vector<Row>{{TrickyText() + "2"}}));
}

// The k-th statement failing, for every k and every kind of failure, inside a transaction:
// the same statement and error as one at a time, and nothing left after the rollback.
TEST_F(TdsBatchTest, KthStatementFailsAsItDoesAlone)
{
    for (const FaultCase& fault : kFaults) {
        for (int failing = fault.firstPosition; failing < kStatements; ++failing) {
            SCOPED_TRACE(std::string(fault.what) + ", statement " + std::to_string(failing));
            const std::vector<std::string> statements = Statements(failing, fault.fault);
            const std::optional<Failure> expected = OneAtATime(statements);
            ASSERT_TRUE(expected.has_value());
            EXPECT_EQ(expected->statement, statements[static_cast<std::size_t>(failing)]);
            EXPECT_EQ(Batched(statements), expected);
            EXPECT_EQ(Ids(), kOnlyTakenRow);
        }
    }
}

// A trigger that returns rows hides each statement's own outcome among them: where the
// server ends the transaction with the failure (nothing to replay), the batch is named as a
// whole, never another statement of it.
TEST_F(TdsBatchTest, RowsFromATriggerNeverGetAnotherStatementBlamed)
{
    CreateTrigger("SELECT id FROM inserted");
    for (int failing = 0; failing < kStatements; ++failing) {
        SCOPED_TRACE("statement " + std::to_string(failing));
        const std::vector<std::string> statements = Statements(failing, Fault::triggerRefuses);
        const std::optional<Failure> expected = OneAtATime(statements);
        ASSERT_TRUE(expected.has_value());
        const std::optional<Failure> failure = Batched(statements);
        ASSERT_TRUE(failure.has_value());
        const std::size_t first = static_cast<std::size_t>(failing) / kPerBatch * kPerBatch;
        const std::size_t inBatch = std::min(kPerBatch, statements.size() - first);
        const std::string wholeBatch =
            statements[first] + " and the " + std::to_string(inBatch - 1) + " statements queued after it";
        if (failure->statement != expected->statement) {
            EXPECT_EQ(failure->statement, inBatch == 1 ? statements[first] : wholeBatch);
        }
        EXPECT_EQ(failure->error, expected->error);
        EXPECT_EQ(Ids(), kOnlyTakenRow);
    }
}

// Ctrl-C between two batches: the next batch is refused before it runs (its savepoint
// first), and it is named by its first statement and how many came with it.
TEST_F(TdsBatchTest, ABatchCancelledBeforeItRunsIsNamedByItsFirstStatement)
{
    const std::vector<std::string> statements = Statements();
    struct Resume {
        ~Resume() { ResumeStatements(); }
    } resume;
    m_db.BeginTrans();
    CStatementBatch batch(m_db, kPerBatch);
    for (std::size_t k = 0; k < kPerBatch; ++k)
        batch.Add(statements[k]);
    CancelStatements();
    std::optional<Failure> failure;
    try {
        for (std::size_t k = kPerBatch; k < statements.size(); ++k)
            batch.Add(statements[k]);
        batch.Flush();
    } catch (const CDBException& e) {
        failure = Failure{batch.FailedStatement(), e.m_strError, e.m_nRetCode, e.m_strStateNativeOrigin};
    }
    ResumeStatements();
    ASSERT_TRUE(failure.has_value());
    const std::string& first = statements[kPerBatch];
    EXPECT_EQ(failure->statement, first);
    EXPECT_EQ(failure->error, "cancelled before it ran: " + first + " and the " + std::to_string(kPerBatch - 1) +
                                  " statements queued after it");
    EXPECT_NE(failure->state.find("State:HY008,"), std::string::npos) << failure->state;
    EndTransaction(m_db, m_connect);
    EXPECT_EQ(Ids(), kOnlyTakenRow);
}

}  // namespace
