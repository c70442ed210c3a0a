#include "settings/Settings.h"
#include "db/CDBException.h"
#include "db/CDatabase.h"
#include "db/CRecordset.h"
#include "common/GbkText.h"
#include "common/LockHolder.h"
#include "common/TempDir.h"
#include "common/TestDatabase.h"
#include "support/Tokenizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The same cases against each real database of the run: PostgreSQL through psqlODBC,
// SQLite through the SQLite ODBC driver, SQL Server through FreeTDS, or (no server) the
// Access fixture through mdbtools, which is only ever read.

namespace {

// The runs without a server read the Access fixture.
bool ReadsAccess() { return !TestDb().hasServer; }

const std::string kCsbPassword = "Lm7#vKp2!Rt9-zXy4";

std::string AccessString(const std::string& dir)
{
    return "Driver={Microsoft Access Driver (*.mdb)};DSN='';Dbq=" + dir + "system.csb" + ";" + "Uid=;" + "Pwd" + "=" +
           kCsbPassword + ";";
}

// GBK text with second bytes '\' (0x95 0x5C) and '{' (0x81 0x7B), a quote and braces.
std::string TrickyGbk()
{
    // Code that scans byte by byte would take those second bytes for an escape or an opening
    // brace, and the quote ends an SQL literal unless it is doubled.
    return Gbk("宫保鸡丁") + "\x95\x5C" + "\x81\x7B" + "O'Brien {x}} \\\\POS\\pic " + Gbk("爱尔兰咖啡");
}

// `length` bytes of GBK text where double-byte characters straddle every chunk boundary.
std::string LongGbk(std::size_t length)
{
    // The one-byte "a" shifts the double-byte characters after it to odd offsets, while the ASCII
    // stretch in the middle puts the later ones back on even offsets.
    const std::string unit = "a" + TrickyGbk();
    std::string text;
    while (text.size() + unit.size() <= length)
        text += unit;
    // Padding makes the length exact without cutting a character in half. The unit has 46 bytes,
    // so 16384 gives 356 units (16376 bytes) and 8 'z'; a length below 46 gives padding alone.
    return text + std::string(length - text.size(), 'z');
}

class DatabaseTable : public testing::Test {
protected:
    void SetUp() override
    {
        // The driver opens a copy in the test's own directory, under the name AccessString
        // expects. m_settings stays empty on this path, so tests that also run on Access must
        // connect through m_connect.
        if (IsAccess()) {
            std::filesystem::copy_file(FixturePath("system.csb"), m_dir.file("system.csb"));
            m_connect = AccessString(m_dir.path());
            return;
        }
        m_settings = TestServerSettings(m_dir);
        m_connect = ServerConnectString(m_settings);
        CDatabase db;
        db.OpenEx(m_connect);
        // A table on a server outlives the test that filled it, so it is dropped first. The row
        // with id 1 is what the later counts start from and what the duplicate key cases collide
        // with.
        db.ExecuteSQL("DROP TABLE IF EXISTS kdb_items");
        db.ExecuteSQL("CREATE TABLE kdb_items (id INTEGER PRIMARY KEY, name VARCHAR(50), note TEXT)");
        db.ExecuteSQL("INSERT INTO kdb_items (id, name) VALUES (1, 'first')");
    }

    bool IsAccess() const { return ReadsAccess(); }

    // Rows as another connection sees them.
    std::vector<Row> Query(const std::string& sql) const
    {
        // A new connection for each call: on the connection under test, its own uncommitted rows
        // would show up and the transaction tests would prove nothing.
        CDatabase other;
        other.OpenEx(m_connect);
        return QueryRows(other, sql);
    }
    // COUNT(*) gives exactly one row and is never NULL, so the indexing and the dereference hold
    // even for an empty table.
    long Count() const { return std::stol(*Query("SELECT COUNT(*) FROM kdb_items")[0][0]); }

    TempDir m_dir;
    ConnectionSettings m_settings;
    std::string m_connect;
};

#define SKIP_ON_ACCESS() \
    if (IsAccess())      \
    GTEST_SKIP() << "the Access file is only read"

TEST_F(DatabaseTable, OpensWithTheSystemsStringAndClosesHarmlessly)
{
    // Before it is opened, the object accepts Close as a no-op but answers a statement with an
    // exception.
    CDatabase db;
    EXPECT_FALSE(db.IsOpen());
    db.Close();
    EXPECT_THROW(db.ExecuteSQL("DELETE FROM kdb_items"), CDBException);

    db.OpenEx(m_connect);
    EXPECT_TRUE(db.IsOpen());
    const std::string probe = IsAccess() ? "SELECT ccode, cname FROM caipu" : "SELECT id, name FROM kdb_items";
    EXPECT_FALSE(QueryRows(db, probe).empty());
    db.ExecuteSQL(probe);  // rows nobody reads are dropped
    db.Close();
    EXPECT_FALSE(db.IsOpen());
    // A second Close must do no harm and must leave the object fit to be opened again, which the
    // next lines check with a real query.
    db.Close();

    db.OpenEx(m_connect);
    EXPECT_FALSE(QueryRows(db, probe).empty());
}

TEST_F(DatabaseTable, CommitMakesRowsVisibleTogether)
{
    SKIP_ON_ACCESS();
    CDatabase db;
    db.OpenEx(m_connect);
    EXPECT_TRUE(db.BeginTrans());
    db.ExecuteSQL("INSERT INTO kdb_items (id, name) VALUES (2, 'second')");
    db.ExecuteSQL("INSERT INTO kdb_items (id, name) VALUES (3, 'third')");
    // Both inserts are pending here, so the other connection still counts the first row alone;
    // after the commit it counts 1 + 2 = 3.
    EXPECT_EQ(Count(), 1);
    EXPECT_TRUE(db.CommitTrans());
    EXPECT_EQ(Count(), 3);
}

TEST_F(DatabaseTable, RollbackRemovesRowsAndAutocommitReturns)
{
    SKIP_ON_ACCESS();
    CDatabase db;
    db.OpenEx(m_connect);
    db.BeginTrans();
    db.ExecuteSQL("INSERT INTO kdb_items (id, name) VALUES (2, 'second')");
    EXPECT_TRUE(db.Rollback());
    EXPECT_EQ(Count(), 1);
    // Out of the transaction every statement stands on its own again.
    db.ExecuteSQL("INSERT INTO kdb_items (id, name) VALUES (4, 'fourth')");
    // The first row plus id 4: the other connection sees the insert although CommitTrans was not
    // called, which shows that autocommit is back.
    EXPECT_EQ(Count(), 2);
}

TEST_F(DatabaseTable, RollbackAfterAFailedStatementLeavesNothing)
{
    SKIP_ON_ACCESS();
    CDatabase db;
    db.OpenEx(m_connect);
    db.BeginTrans();
    db.ExecuteSQL("INSERT INTO kdb_items (id, name) VALUES (2, 'second')");
    EXPECT_THROW(db.ExecuteSQL("INSERT INTO kdb_items (id, name) VALUES (1, 'again')"), CDBException);
    // psqlODBC leaves a failure in a transaction to the program: the server then refuses
    // everything but the rollback. SQLite goes on.
    if (TestDb().failedStatementEndsTransaction)
        EXPECT_THROW(db.ExecuteSQL("INSERT INTO kdb_items (id, name) VALUES (3, 'third')"), CDBException);
    else
        db.ExecuteSQL("INSERT INTO kdb_items (id, name) VALUES (3, 'third')");
    EXPECT_TRUE(db.Rollback());
    EXPECT_EQ(Query("SELECT id FROM kdb_items"), (std::vector<Row>{{"1"}}));

    db.BeginTrans();
    db.ExecuteSQL("INSERT INTO kdb_items (id, name) VALUES (5, 'fifth')");
    db.CommitTrans();
    EXPECT_EQ(Count(), 2);
}

// Some servers end the whole transaction on some errors, and the ROLLBACK after it then
// fails for want of one: that rollback still counts, and the connection goes on, in
// autocommit, as after any other.
TEST_F(DatabaseTable, ARollbackAfterTheServerEndedTheTransactionKeepsTheConnection)
{
    SKIP_ON_ACCESS();
    const struct {
        const char* what;
        const char* failing;
        bool everyErrorEndsTransaction;
    } cases[] = {
        {"missing table", "DELETE FROM kdb_missing", false},
        {"syntax error", "DELETE FORM kdb_items", false},
        {"value of the wrong type", "INSERT INTO kdb_items (id, name) VALUES ('x', 'wrong')", false},
        {"duplicate key", "INSERT INTO kdb_items (id, name) VALUES (1, 'again')", false},
        {"duplicate key, every error ending the transaction", "INSERT INTO kdb_items (id, name) VALUES (1, 'again')",
         true},
    };
    const TestDbRow& row = TestDb();
    CDatabase db;
    db.OpenEx(m_connect);
    for (const auto& c : cases) {
        if (c.everyErrorEndsTransaction && row.everyErrorEndsTransactionOn.empty())
            continue;
        SCOPED_TRACE(c.what);
        if (c.everyErrorEndsTransaction)
            db.ExecuteSQL(row.everyErrorEndsTransactionOn);
        db.BeginTrans();
        db.ExecuteSQL("INSERT INTO kdb_items (id, name) VALUES (2, 'second')");
        EXPECT_THROW(db.ExecuteSQL(c.failing), CDBException);
        EXPECT_TRUE(db.Rollback());
        ASSERT_TRUE(db.IsOpen());
        EXPECT_EQ(Count(), 1);
        db.ExecuteSQL("INSERT INTO kdb_items (id, name) VALUES (3, 'third')");
        EXPECT_EQ(Count(), 2);
        db.ExecuteSQL("DELETE FROM kdb_items WHERE id = 3");
        if (c.everyErrorEndsTransaction)
            db.ExecuteSQL(row.everyErrorEndsTransactionOff);
    }
}

TEST_F(DatabaseTable, ClosingWithAPendingTransactionDiscardsIt)
{
    SKIP_ON_ACCESS();
    {
        CDatabase db;
        db.OpenEx(m_connect);
        db.BeginTrans();
        db.ExecuteSQL("INSERT INTO kdb_items (id, name) VALUES (2, 'second')");
        // Two ways to end with work pending: Close gives up id 2 here, and the destructor gives up
        // id 3 below. Had either been committed, the final count would be above 1.
        db.Close();
        EXPECT_FALSE(db.IsOpen());
        db.OpenEx(m_connect);
        db.BeginTrans();
        db.ExecuteSQL("INSERT INTO kdb_items (id, name) VALUES (3, 'third')");
    }  // destroyed while open
    EXPECT_EQ(Count(), 1);
}

struct ErrorCase {
    const char* name;
    std::string sql;
    bool asQuery;                         // through a record set rather than ExecuteSQL
    std::vector<ExpectedError> expected;  // the start of the state text and a part of the error text; any of them
};

std::vector<ErrorCase> ErrorCases()
{
    const std::string duplicate = "INSERT INTO kdb_items (id, name) VALUES (1, 'again')";
    const std::string rejected = "INSERT INTO kdb_items (id, name) VALUES ('abc', 'x')";
    const TestDbRow& db = TestDb();
    if (db.hasServer)
        return {{"duplicate key", duplicate, false, db.duplicateKey},
                {"rejected value", rejected, false, db.rejectedValue},
                {"missing table", "SELECT * FROM kdb_missing", true, db.missingTable}};
    // mdbtools gives no SQLSTATE: the text names the statement instead.
    return {{"missing column",
             "SELECT nosuch FROM caipu",
             true,
             {{"State:,", "mdbtools could not run: SELECT nosuch FROM caipu"}}},
            {"missing table",
             "SELECT * FROM kdb_missing",
             true,
             {{"State:,", "mdbtools could not run: SELECT * FROM kdb_missing"}}}};
}

// A rollback that fails leaves no transaction that could still be committed: the connection
// is closed rather than put back into autocommit, and the server discards what it held.
TEST_F(DatabaseTable, AFailedRollbackClosesTheConnection)
{
    if (!TestDb().canEndSessions)
        GTEST_SKIP() << "needs a server session to end";
    CDatabase db;
    db.OpenEx(m_connect);
    db.BeginTrans();
    db.ExecuteSQL("INSERT INTO kdb_items (id, name) VALUES (2, 'second')");
    const std::string pid = QueryRows(db, TestDb().ownSession)[0][0].value_or("");
    EndSession(m_settings, pid);

    EXPECT_THROW(db.Rollback(), CDBException);
    EXPECT_FALSE(db.IsOpen());
    EXPECT_EQ(Count(), 1);
}

TEST_F(DatabaseTable, ErrorsCarryTextReturnCodeAndState)
{
    CDatabase db;
    db.OpenEx(m_connect);
    for (const ErrorCase& c : ErrorCases()) {
        SCOPED_TRACE(c.name);
        try {
            if (c.asQuery) {
                CRecordset rs(&db);
                rs.Open(c.sql);
            } else {
                db.ExecuteSQL(c.sql);
            }
            ADD_FAILURE() << "no exception for " << c.sql;
        } catch (const CDBException& e) {
            EXPECT_EQ(e.m_nRetCode, -1);
            EXPECT_TRUE(std::any_of(c.expected.begin(), c.expected.end(),
                                    [&](const ExpectedError& expected) {
                                        return e.m_strError.find(expected.text) != std::string::npos &&
                                               e.m_strStateNativeOrigin.rfind(expected.state, 0) == 0;
                                    }))
                << e.m_strError << "\n"
                << e.m_strStateNativeOrigin;
        }
    }
    // The connection goes on working after its errors.
    EXPECT_FALSE(QueryRows(db, IsAccess() ? "SELECT ccode FROM caipu" : "SELECT id FROM kdb_items").empty());
}

TEST_F(DatabaseTable, NullIsToldApartFromEmptyText)
{
    CDatabase db;
    db.OpenEx(m_connect);
    std::string sql = "SELECT cpinyin, weight, cname FROM caipu WHERE ccode = '0013'";
    if (!IsAccess()) {
        db.ExecuteSQL("INSERT INTO kdb_items (id, name, note) VALUES (2, NULL, '')");
        sql = "SELECT name, note, id FROM kdb_items WHERE id = 2";
    }
    CRecordset rs(&db);
    rs.Open(sql);
    ASSERT_FALSE(rs.IsEOF());
    // Starts non-empty so that the check fails if reading a NULL leaves the old content in place.
    std::string value = "stale";
    bool isNull = false;
    rs.GetFieldValue(0, value, isNull);
    EXPECT_TRUE(isNull);
    EXPECT_EQ(value, "");
    // The text is empty in both cases, so the flag alone tells '' from NULL. It was true after the
    // first column and must be set back to false for the server's ''.
    rs.GetFieldValue(1, value, isNull);
    // mdbtools reads a zero-length text as NULL, so the Access side shows a NULL number here.
    EXPECT_EQ(isNull, IsAccess());
    EXPECT_EQ(value, "");
    rs.GetFieldValue(2, value, isNull);
    EXPECT_FALSE(isNull);
    EXPECT_EQ(value, IsAccess() ? Gbk("时令蔬菜") : "2");
    // Fields may be asked for again and out of order.
    rs.GetFieldValue(0, value);
    EXPECT_EQ(value, "");
}

// Which columns of a result hold text, as each driver describes them. mdbtools describes
// Memo like Text and gives Decimal a number of its own that elsewhere means long text.
TEST_F(DatabaseTable, TellsTextColumnsFromTheOthers)
{
    struct Case {
        std::string sql;
        std::vector<bool> text;
    };
    CDatabase db;
    db.OpenEx(m_connect);
    std::vector<Case> cases;
    if (IsAccess()) {
        cases = {{"SELECT cname, price, weight, datelastedit FROM caipu", {true, false, false, true}},
                 {"SELECT mytype, mydesc FROM codetable", {false, true}},
                 {"SELECT workstart, address, comment FROM operator", {false, true, true}},
                 {"SELECT haveright FROM opright", {false}},
                 {"SELECT settletime FROM tableno", {false}}};
    } else {
        db.ExecuteSQL("DROP TABLE IF EXISTS kdb_types");
        db.ExecuteSQL("CREATE TABLE kdb_types (c CHAR(3), v VARCHAR(20), t TEXT, i INTEGER, s SMALLINT, "
                      "n NUMERIC(10,2), d " +
                      TestDb().kinds.stamp + ")");
        cases = {{"SELECT id, name, note FROM kdb_items", {false, true, true}},
                 {"SELECT c, v, t, i, s, n, d FROM kdb_types", {true, true, true, false, false, false, false}}};
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        CRecordset rs(&db);
        rs.Open(c.sql);
        std::vector<bool> text;
        for (short i = 0; i < rs.GetODBCFieldCount(); ++i)
            text.push_back(rs.IsCharacterField(i));
        EXPECT_EQ(text, c.text);
        // Known at end of data too, and only for the columns there are.
        while (!rs.IsEOF())
            rs.MoveNext();
        EXPECT_EQ(rs.IsCharacterField(0), c.text[0]);
        EXPECT_THROW(rs.IsCharacterField(static_cast<short>(c.text.size())), CDBException);
        rs.Close();
        EXPECT_THROW(rs.IsCharacterField(0), CDBException);
    }
}

// A connection that read one state of the database (a snapshot) goes back to the isolation
// it had, so that the job handed it next writes as on a connection of its own.
TEST_F(DatabaseTable, ConsistentReadsEndWithTheIsolationOfBefore)
{
    if (TestDb().isolationNow.empty())
        GTEST_SKIP() << "no isolation level to ask on " << TestDb().name;
    CDatabase db;
    db.SetExactTableCopies(true);
    db.OpenEx(m_connect);
    const auto inTransaction = [&] {
        db.BeginTrans();
        const std::vector<Row> rows = QueryRows(db, TestDb().isolationNow);
        db.Rollback();
        return rows.at(0).at(0).value_or("NULL");
    };
    const std::string before = inTransaction();
    db.UseConsistentReads(true);
    EXPECT_NE(inTransaction(), before);
    db.EndConsistentReads();
    EXPECT_EQ(inTransaction(), before);
}

// A column the catalogue names as an identity column is numbered by the server, whatever the
// driver said of it; the names compare in any case, as the servers compare them.
TEST_F(DatabaseTable, ColumnsTheCatalogueNamesAsIdentityAreNumberedByTheServer)
{
    SKIP_ON_ACCESS();
    CDatabase db;
    db.OpenEx(m_connect);
    EXPECT_TRUE(db.IdentityColumns("kdb_items").empty());
    CRecordset rs(&db);
    rs.Open("SELECT id, name, note FROM kdb_items WHERE 1=0");
    const std::vector<TableColumn> described = rs.DescribeFields();
    const std::vector<TableColumn> named = rs.DescribeFields({"NAME"});
    ASSERT_EQ(named.size(), 3U);
    EXPECT_FALSE(described[1].identity);
    EXPECT_TRUE(named[1].identity);
    EXPECT_EQ(named[0].identity, described[0].identity);
    EXPECT_FALSE(named[2].identity);
    EXPECT_EQ(named[1].name, described[1].name);
}

TEST_F(DatabaseTable, LongAndGbkTextRoundTripsByteForByte)
{
    SKIP_ON_ACCESS();
    // Lengths one below, at and one above 16384 catch off-by-one errors where a long value is read
    // in pieces; 100001 bytes need more than six pieces of that size.
    const std::vector<std::string> texts = {TrickyGbk(), LongGbk(16383), LongGbk(16384), LongGbk(16385),
                                            LongGbk(100001)};
    CDatabase db;
    db.OpenEx(m_connect);
    // Text i gets id 10 + i, which keeps clear of id 1 and lets ORDER BY id return the rows in the
    // order of `texts`. The quote in O'Brien would end the literal without DoubleQuotes.
    for (std::size_t i = 0; i < texts.size(); ++i)
        db.ExecuteSQL("INSERT INTO kdb_items (id, note) VALUES (" + std::to_string(10 + i) + ", '" +
                      DoubleQuotes(texts[i]) + "')");
    const std::vector<Row> rows = Query("SELECT note FROM kdb_items WHERE id >= 10 ORDER BY id");
    ASSERT_EQ(rows.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i].size());
        ASSERT_TRUE(rows[i][0].has_value());
        EXPECT_EQ(rows[i][0]->size(), texts[i].size());
        // Compared inside EXPECT_TRUE so that a mismatch does not print up to 100001 bytes of GBK
        // twice.
        EXPECT_TRUE(*rows[i][0] == texts[i]) << "the text came back changed";
    }
}

TEST_F(DatabaseTable, AccessTextArrivesAsGbk)
{
    if (!IsAccess())
        GTEST_SKIP() << "the Access fixture only";
    EXPECT_EQ(Query("SELECT cname, datelastedit FROM caipu WHERE ccode = '0001'"),
              (std::vector<Row>{{Gbk("宫保鸡丁"), "\\\\POS-SERVER\\menu\\pic"}}));
    EXPECT_EQ(Query("SELECT cname FROM caipu WHERE ccode = '0012'"), (std::vector<Row>{{Gbk("O'Brien 爱尔兰咖啡")}}));
    EXPECT_EQ(Query("SELECT comment FROM operator WHERE op_code = '003'"), (std::vector<Row>{{Gbk("收银员, 兼职")}}));
    EXPECT_TRUE(Query("SELECT optionvalue FROM options").empty());
}

TEST_F(DatabaseTable, StatementsThatAffectNoRowsSucceed)
{
    SKIP_ON_ACCESS();
    CDatabase db;
    db.OpenEx(m_connect);
    // ODBC may answer an UPDATE or DELETE that matches nothing with SQL_NO_DATA instead of
    // success, and that must not become an exception.
    db.ExecuteSQL("DELETE FROM kdb_items WHERE id = -1");
    db.ExecuteSQL("UPDATE kdb_items SET name = 'x' WHERE id = -1");
    db.ExecuteSQL("DELETE FROM kdb_items");
    db.ExecuteSQL("DELETE FROM kdb_items");
    EXPECT_EQ(Count(), 0);
}

TEST_F(DatabaseTable, ReadingMistakesAreExceptions)
{
    CDatabase db;
    db.OpenEx(m_connect);
    CRecordset rs(&db);
    rs.Open(IsAccess() ? "SELECT ccode FROM caipu WHERE ccode = '0001'" : "SELECT id FROM kdb_items");
    std::string value;
    // The result has one column, so these are the nearest wrong indexes on either side of 0. 07009
    // is ODBC's state for an invalid column index.
    for (const short index : {short{-1}, short{1}}) {
        try {
            rs.GetFieldValue(index, value);
            ADD_FAILURE() << "column " << index << " was read";
        } catch (const CDBException& e) {
            EXPECT_EQ(e.m_strStateNativeOrigin.rfind("State:07009", 0), 0u) << e.m_strStateNativeOrigin;
        }
    }
    // Leaving the only row reaches the end without an error; reading or moving again from there
    // throws.
    rs.MoveNext();
    ASSERT_TRUE(rs.IsEOF());
    EXPECT_THROW(rs.GetFieldValue(0, value), CDBException);
    EXPECT_THROW(rs.MoveNext(), CDBException);
    rs.Close();
    rs.Close();
    EXPECT_THROW(rs.GetFieldValue(0, value), CDBException);
}

TEST_F(DatabaseTable, DriverErrorInTheMiddleOfReadingIsAnException)
{
    SKIP_ON_ACCESS();
    // Every driver is told to fetch rows as they go, so the fifth row fails only when reached.
    CDatabase db;
    db.OpenEx(m_connect + TestDb().rowByRowAttributes);
    const std::string sql = TestDb().failsAtTheFifthRow;
    CRecordset rs(&db);
    std::vector<std::string> read;
    try {
        rs.Open(sql);
        while (!rs.IsEOF()) {
            std::string value;
            rs.GetFieldValue(0, value);
            read.push_back(value);
            rs.MoveNext();
        }
        ADD_FAILURE() << "the whole result was read";
    } catch (const CDBException& e) {
        EXPECT_EQ(e.m_nRetCode, -1);
        EXPECT_FALSE(e.m_strError.empty());
    }
    EXPECT_EQ(read, (std::vector<std::string>{"1", "2", "3", "4"}));
}

TEST_F(DatabaseTable, RecordSetOfAClosedConnectionIsClosedToo)
{
    // Held by pointer so that the connection object can be destroyed while the record set still
    // exists.
    auto db = std::make_unique<CDatabase>();
    db->OpenEx(m_connect);
    CRecordset rs(db.get());
    rs.Open(IsAccess() ? "SELECT ccode FROM caipu" : "SELECT id FROM kdb_items");
    ASSERT_FALSE(rs.IsEOF());
    db->Close();
    EXPECT_FALSE(rs.IsOpen());
    // Reporting the end of data lets a loop on IsEOF stop once the connection is closed under it.
    EXPECT_TRUE(rs.IsEOF());
    std::string value;
    EXPECT_THROW(rs.GetFieldValue(0, value), CDBException);
    db.reset();
    // The record set must not reach back to its connection here, since that object is already
    // gone.
    rs.Close();
}

}  // namespace
