#include "SeedDbSupport.h"
#include "SeedSections.h"
#include "RestoreScreen.h"
#include "seed/CSeedRestore.h"
#include "common/GbkText.h"
#include "common/RecordingUI.h"
#include "common/TempDir.h"
#include "common/ChildProcess.h"
#include "common/TestDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

// Columns that the demo schema keeps as numbers: compared by value, not by spelling.
const std::set<std::string> kNumericColumns = {"caipu.price",           "caipu.weight",      "codetable.mytype",
                                               "lotcate.cnum",          "opright.haveright", "otherpara.sortno",
                                               "otherpara.columnorder", "tableno.tabletype", "tableno.tablestate",
                                               "tableno.seatnum"};

std::string Hex(const std::string& bytes)
{
    std::string hex;
    char digits[3];
    for (const unsigned char c : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", c);
        hex += digits;
    }
    return hex;
}

std::string NumberText(const std::string& text)
{
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0')
        return "not a number: " + text;
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

class SeedRestoreTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(HasTestServer());
        settings = TestServerSettings(dir);
        ASSERT_EQ(WriteSettings(dir.file("system.cfg"), settings), 1);
        ApplyDemoSchema(settings);
        CDatabase db;
        db.OpenEx(ServerConnectString(settings));
        for (const RestoreRow& row : kRestoreOrder)
            db.ExecuteSQL(row.marker);
    }

    // The table holds exactly the rows of its seed section, value by value.
    void ExpectSeedRows(const std::string& table) const
    {
        const SeedSection& section = seed.at(table);
        std::string plain;
        std::string serverSide;  // text columns as the UTF-8 the server keeps, in hex
        for (const std::string& column : section.columns) {
            const bool numeric = kNumericColumns.count(table + "." + column) != 0;
            plain += (plain.empty() ? "" : ",") + column;
            serverSide += (serverSide.empty() ? "" : ",") +
                          (numeric ? column : SqlFor(TestDb().utf8HexOfText, {{"column", column}}));
        }
        auto expected = [&](bool utf8Hex) {
            std::vector<std::vector<std::string>> rows;
            for (const auto& seedRow : section.rows) {
                std::vector<std::string> row;
                for (std::size_t i = 0; i < seedRow.size(); ++i) {
                    if (kNumericColumns.count(table + "." + section.columns[i]) != 0)
                        row.push_back(NumberText(seedRow[i]));
                    else
                        row.push_back(utf8Hex ? Hex(GbkToUtf8(seedRow[i]).value_or("?")) : seedRow[i]);
                }
                rows.push_back(row);
            }
            std::sort(rows.begin(), rows.end());
            return rows;
        };
        auto actual = [&](const std::string& select) {
            std::vector<std::vector<std::string>> rows;
            for (const Row& dbRow : QueryRows(settings, "SELECT " + select + " FROM " + table)) {
                std::vector<std::string> row;
                for (std::size_t i = 0; i < dbRow.size(); ++i) {
                    const std::string value = dbRow[i].value_or("<NULL>");
                    row.push_back(kNumericColumns.count(table + "." + section.columns[i]) != 0 ? NumberText(value)
                                                                                               : value);
                }
                rows.push_back(row);
            }
            std::sort(rows.begin(), rows.end());
            return rows;
        };
        EXPECT_EQ(actual(plain), expected(false)) << table;
        if (!TestDb().utf8HexOfText.empty()) {
            EXPECT_EQ(actual(serverSide), expected(true)) << table << " as the server keeps it";
        }
    }

    void ExpectOldRowOnly(const std::string& table) const
    {
        const RestoreRow& row = *std::find_if(std::begin(kRestoreOrder), std::end(kRestoreOrder),
                                              [&](const RestoreRow& r) { return r.table == table; });
        EXPECT_EQ(CountRows(settings, table), 1) << table;
        EXPECT_EQ(QueryRows(settings, "SELECT COUNT(*) FROM " + table + " WHERE " + row.markerWhere).at(0).at(0), "1")
            << table;
    }

    // Tables before `failed` restored, the rest as they were.
    void ExpectStoppedAt(const std::string& failed) const
    {
        bool before = true;
        for (const RestoreRow& row : kRestoreOrder) {
            before = before && row.table != failed;
            if (before)
                ExpectSeedRows(row.table);
            else if (row.table != failed)
                ExpectOldRowOnly(row.table);
        }
    }

    TempDir dir;
    CInstallation installation{dir.path()};
    ConnectionSettings settings;
    const std::string seedText = ReadFileBytes(SourceFile("res/sysdata.txt"));
    const std::map<std::string, SeedSection> seed = ParseSeedText(seedText);
};

// Every DELETE statement and every inserted row of the eleven tables notes the transaction
// it ran in, where the tests know how (TestDb().transactionLog). (Statements may run inside
// savepoints, so the rows' own transaction ids could name those.) False where nothing is noted.
bool LogTransactions(const ConnectionSettings& settings)
{
    const TransactionLogSql& log = TestDb().transactionLog;
    if (log.setup.empty())
        return false;
    CDatabase db;
    db.OpenEx(ServerConnectString(settings));
    for (const std::string& statement : log.setup)
        db.ExecuteSQL(statement);
    for (const RestoreRow& row : kRestoreOrder) {
        for (const std::string& statement : log.perTable)
            db.ExecuteSQL(SqlFor(statement, {{"table", row.table}}));
    }
    return true;
}

TEST_F(SeedRestoreTest, FullRestore)
{
    const bool logged = LogTransactions(settings);
    RecordingUI ui;
    CSeedRestore restore(installation);
    std::vector<bool> connectedAtPump;
    ui.onPump = [&] { connectedAtPump.push_back(restore.m_database.IsOpen()); };

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(restore.Run(), 1);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::printf("full restore on %s: %lld ms\n", TestDb().name.c_str(), static_cast<long long>(elapsed));
    RecordProperty("restore_ms", static_cast<int>(elapsed));

    EXPECT_EQ(ui.events, ExpectedEvents());
    EXPECT_EQ(ui.Count("step"), 105);
    // Open through the tables, closed for the ten steps after the last one.
    std::vector<bool> expectedConnected(95, true);
    expectedConnected.resize(105, false);
    EXPECT_EQ(connectedAtPump, expectedConnected);
    EXPECT_FALSE(restore.m_database.IsOpen());

    for (const RestoreRow& row : kRestoreOrder)
        ExpectSeedRows(row.table);

    if (logged) {
        // One transaction per table, the DELETE and every INSERT in it.
        std::set<std::string> transactions;
        for (const RestoreRow& row : kRestoreOrder) {
            const auto ids = QueryRows(settings, std::string("SELECT DISTINCT txid FROM seedlog WHERE tablename='") +
                                                     row.table + "'");
            EXPECT_EQ(ids.size(), 1U) << row.table;
            for (const Row& id : ids)
                transactions.insert(id.at(0).value_or(""));
        }
        EXPECT_EQ(transactions.size(), 11U);
        EXPECT_EQ(CountRows(settings, "seedlog"), 11 + 809);
    }
}

// A table the database refuses to empty: the run stops there, the tables before it stay
// restored and the tables after it untouched.
TEST_F(SeedRestoreTest, MissingTableStopsTheRun)
{
    for (const char* missing : {"tableno", "lotcate", "options", "dicttype"}) {
        SetUp();
        CDatabase db;
        db.OpenEx(ServerConnectString(settings));
        db.ExecuteSQL(std::string("DROP TABLE ") + missing);
        const std::string statement = std::string("DELETE FROM ") + missing + " ";
        const std::string box = StatementErrorBox("恢复数据出错!", statement, FailureOf(db, statement));
        db.Close();

        RecordingUI ui;
        CSeedRestore restore(installation);
        EXPECT_EQ(restore.Run(), -5) << missing;
        EXPECT_EQ(ui.events, ExpectedEvents(missing, box, -5)) << missing;
        ExpectStoppedAt(missing);
    }
}

TEST_F(SeedRestoreTest, RefusedValueStopsTheRun)
{
    {
        CDatabase db;
        db.OpenEx(ServerConnectString(settings));
        db.ExecuteSQL("DROP TABLE lotcate");
        db.ExecuteSQL("CREATE TABLE lotcate (cateno varchar(10) NOT NULL, ccode varchar(10) NOT NULL "
                      "CHECK (ccode <> '0003'), cnum integer)");
        db.ExecuteSQL(kRestoreOrder[2].marker);
    }
    const std::string statement = "INSERT INTO lotcate(cateno,ccode,cnum) VALUES('0902','0003','1')";
    const std::string box = StatementErrorBox("添加数据出错!", statement, FailureOf(settings, statement));

    RecordingUI ui;
    CSeedRestore restore(installation);
    EXPECT_EQ(restore.Run(), -5);
    EXPECT_EQ(ui.events, ExpectedEvents("lotcate", box, -5));
    ExpectStoppedAt("lotcate");
}

// A table's box is shown while its transaction is still open; the rollback follows when the
// box is closed. PostgreSQL shows the session idle in its transaction; on SQLite the table's
// emptying holds the file's write lock (a DELETE that fails takes none, so only the refused
// INSERT shows there).
TEST_F(SeedRestoreTest, TheBoxOfAFailedTableShowsWhileItsTransactionIsOpen)
{
    struct Case {
        const char* what;
        std::string recreate;  // lotcate as it is made again after it is dropped; empty: none
        bool seenOnSqlite;
    };
    const std::vector<Case> cases{
        {"DELETE refused", "", false},
        {"INSERT refused",
         "CREATE TABLE lotcate (cateno varchar(10) NOT NULL, ccode varchar(10) NOT NULL CHECK (ccode <> '0003'), "
         "cnum integer)",
         true},
    };
    // Where the sessions can be seen, the table's session shows in its transaction.
    const bool seesSessions = !TestDb().otherSessionsInTransaction.empty();
    for (const Case& c : cases) {
        if (!seesSessions && !c.seenOnSqlite)
            continue;
        SCOPED_TRACE(c.what);
        SetUp();
        {
            CDatabase db;
            db.OpenEx(ServerConnectString(settings));
            db.ExecuteSQL("DROP TABLE lotcate");
            if (!c.recreate.empty()) {
                db.ExecuteSQL(c.recreate);
                db.ExecuteSQL(kRestoreOrder[2].marker);
            }
        }
        RecordingUI ui;
        int boxes = 0;
        ui.onBox = [&](const std::string&) {
            ++boxes;
            if (seesSessions) {
                ASSERT_EQ(WatchCount(settings, TestDb().otherSessions), 1);
                // The DELETE of a missing table may have ended the transaction in the server.
                const bool ended = c.recreate.empty() && TestDb().errorsEndTransaction;
                EXPECT_EQ(WatchCount(settings, TestDb().otherSessionsInTransaction), ended ? 0 : 1);
            } else {
                CDatabase other;
                other.SetQueryTimeout(1);
                other.OpenEx(ServerConnectString(settings));
                EXPECT_THROW(other.ExecuteSQL("DELETE FROM tables WHERE 1=0"), CDBException);
            }
        };
        {
            CSeedRestore restore(installation);
            EXPECT_EQ(restore.Run(), -5);
        }
        EXPECT_EQ(boxes, 1);
        ExpectStoppedAt("lotcate");
        if (seesSessions) {  // a closed session's server process ends a moment later
            EXPECT_TRUE(
                WaitUntil([&] { return WatchCount(settings, TestDb().otherSessions) == 0; }, std::chrono::seconds(10)));
        }
    }
}

// A row that does not fit its header costs that table only; the run goes on and ends well.
TEST_F(SeedRestoreTest, RowWithWrongValueCountSkipsThatTable)
{
    std::string text = seedText;
    const std::string row = "0902,0003,1\r\n";
    ASSERT_NE(text.find(row), std::string::npos);
    ASSERT_EQ(text.find(row, text.find(row) + 1), std::string::npos);
    text.replace(text.find(row), row.size(), "0902,0003,1,9\r\n");

    RecordingUI ui;
    CSeedRestore restore(installation, text);
    EXPECT_EQ(restore.Run(), 1);
    const std::string box =
        Gbk("错误\n无法恢复表lotcate\n INSERT INTO lotcate(cateno,ccode,cnum) VALUES(\n 0902,0003,1,9\n");
    EXPECT_EQ(ui.events, ExpectedEvents("lotcate", box, -1));
    for (const RestoreRow& r : kRestoreOrder) {
        if (std::string(r.table) == "lotcate")
            ExpectOldRowOnly(r.table);
        else
            ExpectSeedRows(r.table);
    }
}

TEST_F(SeedRestoreTest, ServerUnreachable)
{
    ConnectionSettings unreachable = UnreachableSettings(settings, dir);
    unreachable.password = "pw-never-shown";
    ASSERT_EQ(WriteSettings(dir.file("system.cfg"), unreachable), 1);
    const std::string box = Gbk("打开数据库失败! ") + ConnectFailureOf(unreachable).m_strError;

    RecordingUI ui;
    CSeedRestore restore(installation);
    EXPECT_EQ(restore.Run(), -1);
    EXPECT_EQ(ui.events, (std::vector<std::string>{"progress:" + Gbk("初始化数据"), "range:0,100,1",
                                                   "message:" + Gbk("正在初始化数据: 连接数据库 .....\n\n请稍侯......"),
                                                   "box:" + box, "destroy"}));
    EXPECT_EQ(box.find("pw-never-shown"), std::string::npos) << box;
    EXPECT_FALSE(restore.m_database.IsOpen());
    for (const RestoreRow& row : kRestoreOrder)
        ExpectOldRowOnly(row.table);
}

}  // namespace
