#include "migrate/CTableMover.h"

#include "CsbFixture.h"
#include "MigrationInserts.h"
#include "migrate/CsbConnection.h"
#include "db/CDBException.h"
#include "common/AccessStandIn.h"
#include "common/BrokenCfg.h"
#include "common/RunFiles.h"
#include "common/GbkText.h"
#include "common/RecordingUI.h"
#include "common/TempDir.h"
#include "common/TestDatabase.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

using testing::HasSubstr;

// "MOVE001 - <error>  <code> <state>\n<statement>\n" for some error, code and state.
bool IsMove001(const std::string& trace, const std::string& statement)
{
    static const std::regex shape(R"(^MOVE001 - [\s\S]*  -?[0-9]+ [\s\S]*\n)");
    const std::string tail = "\n" + statement + "\n";
    return trace.ends_with(tail) && std::regex_match(trace.substr(0, trace.size() - statement.size() - 1), shape);
}

// A mover from the reference system.csb (read where it lies) to the empty demo tables.
class TableMoverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RemoveTraceAndLog();
        m_settings = TestServerSettings(m_dir);
        ApplyDemoSchema(m_settings);
        const std::string fixtureDir = std::filesystem::path(FixturePath("system.csb")).parent_path().string() + "/";
        m_mover.m_source.OpenEx(AccessConnectString(fixtureDir, ""));
        m_mover.m_target.OpenEx(ServerConnectString(m_settings));
    }

    int MoveTable(const std::string& table, const std::vector<std::string>& columns)
    {
        m_mover.m_table = table;
        m_mover.m_columns = columns;
        return m_mover.Move();
    }

    std::vector<Row> Rows(const std::string& sql) { return QueryRows(m_mover.m_target, sql); }

    TempDir m_dir;
    ConnectionSettings m_settings;
    RecordingUI m_ui;
    CTableMover m_mover;
};

using Text = std::optional<std::string>;

TEST_F(TableMoverTest, CopiesThreeRowsWithEmptyTextsForNulls)
{
    EXPECT_EQ(MoveTable("operator", {"op_code", "op_name", "address", "comment"}), 1);
    EXPECT_EQ(TraceText(), "");
    // Operator 002 has no address (Text) and no comment (Memo). Only the listed columns were written.
    EXPECT_EQ(Rows("SELECT op_code,op_name,address,comment,op_pass,workstart FROM operator ORDER BY op_code"),
              (std::vector<Row>{
                  {"001", Gbk("张伟"), Gbk("北京市朝阳区建国路88号"), Gbk("店长"), std::nullopt, std::nullopt},
                  {"002", Gbk("李娜"), "", "", std::nullopt, std::nullopt},
                  {"003", Gbk("王芳"), Gbk("上海市徐汇区漕溪北路1号"), Gbk("收银员, 兼职"), std::nullopt, std::nullopt},
              }));
}

// caipu 0013 has neither pinyin (Text) nor weight (Decimal); the failed INSERT shows its text.
TEST_F(TableMoverTest, NullTextGoesInAsEmptyTextAndNullNumberAsNull)
{
    m_mover.m_target.ExecuteSQL("INSERT INTO caipu(cname,ccode) VALUES('old','0013')");
    EXPECT_EQ(MoveTable("caipu", {"cname", "ccode", "cpinyin", "weight", "price"}), -1);
    const std::string insert = "INSERT INTO caipu(cname,ccode,cpinyin,weight,price) VALUES('" + Gbk("时令蔬菜") +
                               "','0013','',NULL,'16.8000')";
    const std::string trace = TraceText();
    EXPECT_EQ(trace.rfind("MOVE003 - Error: ", 0), 0U) << trace;
    EXPECT_TRUE(trace.ends_with("\n" + insert + "\n")) << trace;
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM caipu"), (std::vector<Row>{{"13"}}));
}

TEST_F(TableMoverTest, EmptyTableCopiesNothing)
{
    EXPECT_EQ(MoveTable("options", {"optionvalue"}), 1);
    EXPECT_EQ(TraceText(), "");
    EXPECT_TRUE(Rows("SELECT optionvalue FROM options").empty());
}

TEST_F(TableMoverTest, OneMoverCopiesTwoTablesInTurn)
{
    EXPECT_EQ(MoveTable("lotcate", {"cateno", "ccode", "cnum"}), 1);
    EXPECT_EQ(MoveTable("dicttype", {"dicttype", "dicttypedesc"}), 1);
    EXPECT_EQ(Rows("SELECT cateno,ccode,cnum FROM lotcate ORDER BY cateno,ccode"),
              (std::vector<Row>{{"0901", "0001", "1"},
                                {"0901", "0010", "1"},
                                {"0902", "0002", "1"},
                                {"0902", "0003", "1"},
                                {"0902", "0011", "2"}}));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM dicttype"), (std::vector<Row>{{"13"}}));
    EXPECT_EQ(Rows("SELECT dicttypedesc FROM dicttype WHERE dicttype='7'"),
              (std::vector<Row>{{Gbk("结账单及厨房分单打印设置")}}));
}

TEST_F(TableMoverTest, MissingSourceColumnIsMove001)
{
    EXPECT_EQ(MoveTable("caipu", {"cname", "nosuch"}), -1);
    const std::string trace = TraceText();
    EXPECT_TRUE(IsMove001(trace, "SELECT cname,nosuch FROM caipu")) << trace;
    EXPECT_EQ(LogText(), "");
    EXPECT_TRUE(m_ui.Boxes().empty());
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM caipu"), (std::vector<Row>{{"0"}}));
}

// A field that cannot be read (here the result holds fewer columns than the list names: the
// rest of the statement is a comment) is MOVE002: the error, two blanks, the return code and
// the state, nothing of the statement; nothing is inserted.
TEST_F(TableMoverTest, AFieldThatCannotBeReadIsMove002)
{
    const std::string file = m_dir.file("short-result.db");
    RunSqliteSql(file, "CREATE TABLE caipu (cname TEXT, ccode TEXT); INSERT INTO caipu VALUES ('dish', '00001');");
    m_mover.m_source.OpenEx(StandInConnectString(file));
    EXPECT_EQ(MoveTable("caipu", {"cname FROM caipu --", "ccode"}), -1);
    const std::string trace = TraceText();
    EXPECT_THAT(m_mover.m_errorText, testing::StartsWith("no column 1 in the result of: "));
    const std::string head = "MOVE002 - " + m_mover.m_errorText + "  ";
    ASSERT_EQ(trace.rfind(head, 0), 0U) << trace;
    EXPECT_TRUE(std::regex_match(trace.substr(head.size()), std::regex(R"(^-?[0-9]+ [^\n]*\n$)"))) << trace;
    EXPECT_EQ(LogText(), "");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM caipu"), (std::vector<Row>{{"0"}}));
}

TEST_F(TableMoverTest, NoColumnsShowsTheBoxThenMove001)
{
    EXPECT_EQ(MoveTable("caipu", {}), -1);
    EXPECT_EQ(m_ui.Boxes(), std::vector<std::string>{Gbk("生成SELECT SQL语句错误!") + "\n  FROM caipu\n"});
    const std::string trace = TraceText();
    EXPECT_TRUE(IsMove001(trace, " FROM caipu")) << trace;
}

TEST_F(TableMoverTest, RejectedInsertIsMove003AndLogged)
{
    m_mover.m_target.ExecuteSQL("INSERT INTO dicttype(dicttype,dicttypedesc) VALUES('5','old')");
    EXPECT_EQ(MoveTable("dicttype", {"dicttype", "dicttypedesc"}), -1);
    const std::string insert = "INSERT INTO dicttype(dicttype,dicttypedesc) VALUES('5','" + Gbk("条件设置") + "')";
    const std::string log = LogText();
    ASSERT_EQ(log.rfind("Error: ", 0), 0U) << log;
    ASSERT_TRUE(log.ends_with("\n" + insert + "\n\n")) << log;
    const std::string error = log.substr(7, log.size() - 7 - insert.size() - 3);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(TraceText(), "MOVE003 - Error: " + error + "\n" + insert + "\n");
    // The rows before the failure stay: undoing them is the owner's transaction.
    EXPECT_EQ(Rows("SELECT dicttype FROM dicttype ORDER BY dicttype"),
              (std::vector<Row>{{"0"}, {"1"}, {"2"}, {"3"}, {"4"}, {"5"}}));
    EXPECT_EQ(Rows("SELECT dicttypedesc FROM dicttype WHERE dicttype='5'"), (std::vector<Row>{{"old"}}));

    // The record set was let go: the same mover goes on with the next table.
    EXPECT_EQ(MoveTable("lotcate", {"cateno", "ccode", "cnum"}), 1);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM lotcate"), (std::vector<Row>{{"5"}}));
}

// A source whose table caipu holds 600 records, codes 00001 to 00600, of which the record
// `failing` cannot be fetched: the view computes a value that overflows there.
std::string SourceFailingAt(const TempDir& dir, int failing)
{
    const std::string file = dir.file("failing-source.db");
    std::remove(file.c_str());
    RunSqliteSql(file, "CREATE TABLE n (i INTEGER);"
                       "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i<600) "
                       "INSERT INTO n SELECT i FROM c;"
                       "CREATE VIEW caipu AS SELECT 'dish' || i AS cname, CASE WHEN i=" +
                           std::to_string(failing) +
                           " THEN abs(-9223372036854775808) ELSE printf('%05d', i) END AS ccode FROM n;");
    return file;
}

// The error in "Error: <error>\n<statement>\n\n", the log's one entry for a refused INSERT.
std::string LoggedError(const std::string& log, const std::string& statement)
{
    const std::string head = "Error: ";
    const std::string tail = "\n" + statement + "\n\n";
    EXPECT_EQ(log.rfind(head, 0), 0U) << log;
    EXPECT_TRUE(log.ends_with(tail)) << log;
    return log.size() < head.size() + tail.size() ? ""
                                                  : log.substr(head.size(), log.size() - head.size() - tail.size());
}

// A failed move to the next record of the source is no failure of this table: it passes to
// the caller, which stops the run, once the records before it are written. A row refused
// among those is the failure to report, as when each record was written before the next
// was fetched.
TEST_F(TableMoverTest, AFailedMoveToTheNextRecordPassesToTheCaller)
{
    m_mover.m_source.OpenEx(StandInConnectString(SourceFailingAt(m_dir, 300)));
    m_mover.m_target.BeginTrans();  // where the driver allows, INSERTs then go in batches
    try {
        MoveTable("caipu", {"cname", "ccode"});
        ADD_FAILURE() << "the error did not pass";
    } catch (const CDBException& e) {
        EXPECT_THAT(e.m_strError, HasSubstr("integer overflow"));
    }
    EXPECT_EQ(TraceText(), "");
    EXPECT_EQ(LogText(), "");
    EXPECT_EQ(Rows("SELECT COUNT(*), MAX(ccode) FROM caipu"), (std::vector<Row>{{"299", "00299"}}));
    m_mover.m_target.Rollback();

    m_mover.m_target.ExecuteSQL("INSERT INTO caipu(cname,ccode) VALUES('old','00298')");
    m_mover.m_target.BeginTrans();
    EXPECT_EQ(MoveTable("caipu", {"cname", "ccode"}), -1);
    const std::string insert = "INSERT INTO caipu(cname,ccode) VALUES('dish298','00298')";
    const std::string error = LoggedError(LogText(), insert);
    EXPECT_EQ(TraceText(), "MOVE003 - Error: " + error + "\n" + insert + "\n");
    EXPECT_EQ(m_mover.m_errorText, error);
    m_mover.m_target.Rollback();
}

// The count that tells a damaged table is a statement of its own: its failure says so, after
// every record read is written.
TEST_F(TableMoverTest, ACountThatFailsHasItsOwnTrace)
{
    // An index the count runs on, damaged: the records themselves still read.
    const std::string file = m_dir.file("damaged-index.db");
    RunSqliteSql(file, "PRAGMA page_size=1024; CREATE TABLE caipu (cname TEXT, ccode TEXT, pad TEXT);"
                       "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i<300) "
                       "INSERT INTO caipu SELECT 'dish' || i, printf('%05d', i), hex(randomblob(50)) FROM c;"
                       "CREATE INDEX caipu_code ON caipu (ccode);");
    CDatabase probe;
    probe.OpenEx(StandInConnectString(file));
    const std::size_t root =
        std::stoul(*QueryRows(probe, "SELECT rootpage FROM sqlite_master WHERE name='caipu_code'")[0][0]);
    probe.Close();
    std::string bytes = ReadFileBytes(file);
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>((root - 1) * 1024), 1024, '\xff');
    WriteFileBytes(file, bytes);

    m_mover.m_source.OpenEx(StandInConnectString(file));
    m_mover.m_target.BeginTrans();
    EXPECT_EQ(MoveTable("caipu", {"cname", "ccode"}), -1);
    const std::string trace = TraceText();
    const std::string head = "MOVE005 - the records of caipu could not be counted: ";
    const std::string tail = "\nSELECT COUNT(*) FROM caipu\n";
    ASSERT_EQ(trace.rfind(head, 0), 0U) << trace;
    ASSERT_TRUE(trace.ends_with(tail)) << trace;
    EXPECT_THAT(trace, HasSubstr("malformed"));
    EXPECT_THAT(m_mover.m_errorText, testing::StartsWith("the records of table caipu could not be counted: "));
    EXPECT_THAT(m_mover.m_errorText, HasSubstr("malformed"));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM caipu"), (std::vector<Row>{{"300"}}));
    m_mover.m_target.Rollback();
}

// A damaged table whose last record read is refused by the server: that refusal is the
// failure, traced and logged, as it is when every INSERT runs before the next record is read.
TEST_F(TableMoverTest, ARefusedRowBeforeADamagedEndIsTheFailure)
{
    const std::vector<std::string> columns{"cname",    "ccode", "cpinyin",  "isusable", "menutype", "sapor",
                                           "stattype", "price", "isrebate", "weight",   "unit",     "datelastedit"};
    std::string bytes = ReadFileBytes(FixturePath("system.csb"));
    SetStoredCount(bytes, columns, StoredCount(bytes, columns) + 1);
    WriteFileBytes(m_dir.file("system.csb"), bytes);
    m_mover.m_source.OpenEx(AccessConnectString(m_dir.path(), ""));
    const std::string last = MigrationInserts(m_mover.m_source, "caipu").back();
    const std::string key = *QueryRows(m_mover.m_source, "SELECT ccode FROM caipu").back()[0];

    m_mover.m_target.ExecuteSQL("INSERT INTO caipu(cname,ccode) VALUES('old','" + key + "')");
    m_mover.m_target.BeginTrans();
    EXPECT_EQ(MoveTable("caipu", columns), -1);
    const std::string error = LoggedError(LogText(), last);
    EXPECT_EQ(TraceText(), "MOVE003 - Error: " + error + "\n" + last + "\n");
    m_mover.m_target.Rollback();
}

}  // namespace
