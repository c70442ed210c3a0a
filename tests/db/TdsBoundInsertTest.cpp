#include "db/CBoundInsert.h"
#include "db/CDBException.h"
#include "db/CDatabase.h"
#include "db/CRecordset.h"
#include "db/TdsServer.h"
#include "common/GbkText.h"
#include "common/TestDatabase.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

// Kept rows go back into a table on a TDS server through FreeTDS several to an INSERT, every
// value a parameter of its column's type, as the undo puts them: read as the driver gives
// them, bound again, they read back the same.

namespace {

constexpr int kRows = 37;  // more than two statements' worth, the last one short

class TdsBoundInsertTest : public testing::Test {
protected:
    void SetUp() override
    {
        const std::optional<TdsServer> server = TestTdsServer();
        if (!server)
            GTEST_SKIP() << kNoTdsServer;
        m_connect = server->ConnectString("kt_db_tds_bound");
        m_db.OpenEx(m_connect);
    }

    // The columns of `table` as the driver describes them.
    std::vector<TableColumn> Columns(const std::string& table)
    {
        CRecordset rs(&m_db);
        rs.Open("SELECT * FROM " + table + " WHERE 1=0");
        std::vector<TableColumn> columns;
        for (short i = 0; i < rs.GetODBCFieldCount(); ++i)
            columns.push_back(rs.DescribeField(i));
        return columns;
    }

    // Every row of `table` ordered by its first column, binary values as their bytes.
    std::vector<TableRow> Rows(const std::string& table)
    {
        CRecordset rs(&m_db);
        rs.ReadBinaryAsBytes(true);
        rs.Open("SELECT * FROM " + table + " ORDER BY 1");
        std::vector<TableRow> rows;
        for (; !rs.IsEOF(); rs.MoveNext()) {
            TableRow row;
            for (short i = 0; i < rs.GetODBCFieldCount(); ++i) {
                std::string value;
                bool isNull = false;
                rs.GetFieldValue(i, value, isNull);
                row.push_back(isNull ? std::nullopt : std::optional<std::string>(value));
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }

    // Puts `rows` into `table` in one transaction; the server's refusal, if any, rolled back.
    std::optional<CDBException> PutBack(const std::string& table, const std::vector<TableRow>& rows)
    {
        m_db.BeginTrans();
        try {
            CBoundInsert insert(m_db, table, Columns(table));
            for (const TableRow& row : rows)
                insert.Insert(row);
            insert.Finish();
        } catch (const CDBException& e) {
            try {
                m_db.Rollback();
            } catch (const CDBException&) {
                m_db.OpenEx(m_connect);  // the server had ended the transaction itself
            }
            return e;
        }
        m_db.CommitTrans();
        return std::nullopt;
    }

    std::string m_connect;
    CDatabase m_db;
};

TEST_F(TdsBoundInsertTest, RowsOfEveryKindReadBackAsTheyWentIn)
{
    const std::string columns =
        "(id INTEGER PRIMARY KEY, big BIGINT, amount NUMERIC(18,4), price MONEY, name VARCHAR(40), "
        "wide NVARCHAR(40), day DATE, stamp DATETIME2(3), flag BIT, bytes VARBINARY(16), note VARCHAR(20))";
    for (const char* table : {"kb_source", "kb_copy"}) {
        m_db.ExecuteSQL(std::string("DROP TABLE IF EXISTS ") + table);
        m_db.ExecuteSQL(std::string("CREATE TABLE ") + table + " " + columns);
    }
    for (int i = 0; i < kRows; ++i) {
        const std::string id = std::to_string(i);
        const bool empty = i % 5 == 0;  // NULL in one row of five, '' in the next
        const std::string note = empty ? "NULL" : i % 5 == 1 ? "''" : "'n" + id + "'";
        m_db.ExecuteSQL("INSERT INTO kb_source VALUES (" + id + ", " + (i % 2 ? "-" : "") + "9223372036854775807, " +
                        "12345678901234.567" + std::to_string(i % 10) + ", -922337203685477.5808, '" + Gbk("宫保鸡丁") +
                        "\x95\x5C\x81\x7B'' " + id + "', N'" + Gbk("麻婆豆腐") + id + "', '2024-03-15', " +
                        "'2024-03-15 12:45:30.123', " + std::to_string(i % 2) + ", 0x00FF00" + id.substr(0, 1) + "1, " +
                        note + ")");
    }
    const std::vector<TableRow> kept = Rows("kb_source");
    ASSERT_EQ(kept.size(), static_cast<std::size_t>(kRows));
    const std::optional<CDBException> refusal = PutBack("kb_copy", kept);
    ASSERT_FALSE(refusal) << refusal->m_strError;
    EXPECT_EQ(Rows("kb_copy"), kept);
}

// Values at the edges of the kinds FreeTDS does not take back bound as their own type: every
// precision of the times, years below 1000 (which it writes with fewer digits), the widest
// offsets, 38-digit numerics, text and bytes longer than 8,000 bytes, and NULL.
TEST_F(TdsBoundInsertTest, ValuesAtTheEdgesOfEachKindReadBackAsTheyWentIn)
{
    struct KindCase {
        std::string type;
        std::vector<std::string> values;  // literals, each read as the column's kind
    };
    const std::vector<std::string> stamps = {"0001-01-01 00:00:00.0000000", "0099-06-15 12:45:30.5000000",
                                             "0999-12-31 23:59:59.1234567", "2024-03-15 12:45:30.1234567",
                                             "9999-12-31 23:59:59.9999999"};
    const std::vector<std::string> offsets = {" -14:00", " -00:30", " +05:45", " +08:00", " +14:00"};
    // A stamp with `digits` of its seven fractional digits.
    const auto cut = [](const std::string& stamp, int digits) {
        return stamp.substr(0, stamp.find('.') + (digits > 0 ? 1 + digits : 0));
    };
    std::vector<KindCase> cases;
    for (int digits = 0; digits <= 7; ++digits) {
        KindCase withOffset{"DATETIMEOFFSET(" + std::to_string(digits) + ")", {}};
        KindCase plain{"DATETIME2(" + std::to_string(digits) + ")", {}};
        KindCase time{"TIME(" + std::to_string(digits) + ")", {}};
        for (std::size_t i = 0; i < stamps.size(); ++i) {
            withOffset.values.push_back("'" + cut(stamps[i], digits) + offsets[i] + "'");
            plain.values.push_back("'" + cut(stamps[i], digits) + "'");
            // 23:59:59.9999999 is left out: the server tried rounds it to 24:00:00.
            if (i + 1 < stamps.size())
                time.values.push_back("'" + cut(stamps[i], digits).substr(11) + "'");
        }
        cases.insert(cases.end(), {withOffset, plain, time});
    }
    cases.push_back({"DATE", {"'0001-01-01'", "'0099-03-15'", "'0999-12-31'", "'9999-12-31'"}});
    cases.push_back({"SMALLDATETIME", {"'1900-01-01 00:00'", "'2079-06-06 23:59'"}});
    cases.push_back({"DATETIME", {"'1753-01-01 00:00:00'", "'9999-12-31 23:59:59.997'", "'2024-03-15 12:45:30.123'"}});
    cases.push_back({"DECIMAL(38,10)", {"-9999999999999999999999999999.9999999999", "0.0000000001", "0"}});
    const std::string digits38(38, '9');
    cases.push_back({"NUMERIC(38,0)", {"-" + digits38, digits38}});
    cases.push_back({"DECIMAL(5,5)", {"-0.99999", "0.00001"}});
    cases.push_back({"MONEY", {"-922337203685477.5808", "922337203685477.5807", "0.0001"}});
    cases.push_back({"SMALLMONEY", {"-214748.3648", "214748.3647"}});
    cases.push_back({"UNIQUEIDENTIFIER", {"'6F9619FF-8B86-D011-B42D-00C04FC964FF'"}});
    // GBK: 8,000 bytes of 啊, 8,002 of 癨 (second byte 5C), 40,000 of 啊.
    const auto gbk = [](const char* hex, int times) {
        return "REPLICATE(CAST(0x" + std::string(hex) + " AS varchar(max)), " + std::to_string(times) + ")";
    };
    cases.push_back({"VARCHAR(MAX)", {"''", gbk("B0A1", 4000), gbk("B05C", 4001), gbk("B0A1", 20000)}});
    cases.push_back({"VARCHAR(8000)", {gbk("B0A1", 4000)}});
    const auto wide = [](int times) { return "REPLICATE(CAST(N'x' AS nvarchar(max)), " + std::to_string(times) + ")"; };
    cases.push_back({"NVARCHAR(MAX)", {"N''", wide(4001), wide(9000)}});
    cases.push_back(
        {"VARBINARY(MAX)", {"0x", "0x00FF5C", "CAST(REPLICATE(CAST('a' AS varchar(max)), 9000) AS varbinary(max))"}});
    for (const KindCase& kind : cases) {
        SCOPED_TRACE(kind.type);
        for (const char* table : {"kv_source", "kv_copy"}) {
            m_db.ExecuteSQL(std::string("DROP TABLE IF EXISTS ") + table);
            m_db.ExecuteSQL(std::string("CREATE TABLE ") + table + " (id INTEGER PRIMARY KEY, v " + kind.type + ")");
        }
        int id = 0;
        for (const std::string& value : kind.values)
            m_db.ExecuteSQL("INSERT INTO kv_source VALUES (" + std::to_string(id++) + ", " + value + ")");
        m_db.ExecuteSQL("INSERT INTO kv_source VALUES (" + std::to_string(id) + ", NULL)");
        const std::vector<TableRow> kept = Rows("kv_source");
        const std::optional<CDBException> refusal = PutBack("kv_copy", kept);
        ASSERT_FALSE(refusal) << refusal->m_strError;
        EXPECT_EQ(Rows("kv_copy"), kept);
    }
}

// Values longer than 8,000 bytes in max columns, which FreeTDS describes as of size 0, and
// short ones in the same statement: every byte goes back.
TEST_F(TdsBoundInsertTest, LongValuesOfMaxColumnsGoBackWhole)
{
    const std::string columns = "(id INTEGER PRIMARY KEY, note VARCHAR(MAX), bytes VARBINARY(MAX))";
    for (const char* table : {"kb_long_source", "kb_long_copy"}) {
        m_db.ExecuteSQL(std::string("DROP TABLE IF EXISTS ") + table);
        m_db.ExecuteSQL(std::string("CREATE TABLE ") + table + " " + columns);
    }
    for (const int length : {8000, 8001, 40000, 3}) {
        m_db.ExecuteSQL("INSERT INTO kb_long_source VALUES (" + std::to_string(length) + ", REPLICATE(CAST('" +
                        Gbk("啊") + "' AS VARCHAR(MAX)), " + std::to_string(length / 2) +
                        "), CAST(REPLICATE(CAST('ab' AS VARCHAR(MAX)), " + std::to_string(length / 2) +
                        ") AS VARBINARY(MAX)))");
    }
    const std::vector<TableRow> kept = Rows("kb_long_source");
    ASSERT_EQ(kept.size(), 4U);
    ASSERT_EQ(kept.back()[1]->size(), 40000U);
    const std::optional<CDBException> refusal = PutBack("kb_long_copy", kept);
    ASSERT_FALSE(refusal) << refusal->m_strError;
    const std::vector<TableRow> copied = Rows("kb_long_copy");
    ASSERT_EQ(copied.size(), kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(copied[i][1]->size(), kept[i][1]->size()) << "row " << *kept[i][0];
        EXPECT_EQ(copied[i][2]->size(), kept[i][2]->size()) << "row " << *kept[i][0];
        EXPECT_TRUE(copied[i] == kept[i]) << "row " << *kept[i][0];
    }
}

// 300 columns: 16 rows to a statement would be 4,800 parameters, above the 2,100 a server
// takes; each statement carries as many whole rows as fit.
TEST_F(TdsBoundInsertTest, AWideTableStaysWithinTheServersParameters)
{
    std::string columns = "(id INTEGER PRIMARY KEY";
    for (int c = 1; c < 300; ++c)
        columns += ", c" + std::to_string(c) + " VARCHAR(8)";
    m_db.ExecuteSQL("DROP TABLE IF EXISTS kb_wide");
    m_db.ExecuteSQL("CREATE TABLE kb_wide " + columns + ")");
    std::vector<TableRow> rows;
    for (int i = 0; i < kRows; ++i) {
        TableRow row{std::to_string(i)};
        for (int c = 1; c < 300; ++c)
            row.push_back(std::to_string(i) + "." + std::to_string(c));
        rows.push_back(std::move(row));
    }
    const std::optional<CDBException> refusal = PutBack("kb_wide", rows);
    ASSERT_FALSE(refusal) << refusal->m_strError;
    EXPECT_EQ(Rows("kb_wide"), rows);
}

// A row the server refuses, first, last, or either side of a statement's boundary: the
// insert fails with the server's words and, rolled back, leaves nothing.
TEST_F(TdsBoundInsertTest, ARefusedRowFailsTheInsertAndLeavesNothing)
{
    m_db.ExecuteSQL("DROP TABLE IF EXISTS kb_keys");
    m_db.ExecuteSQL("CREATE TABLE kb_keys (id INTEGER PRIMARY KEY, name VARCHAR(10))");
    m_db.ExecuteSQL("INSERT INTO kb_keys VALUES (1000, 'taken')");
    for (const int refused : {0, 15, 16, kRows - 1}) {
        SCOPED_TRACE("row " + std::to_string(refused));
        std::vector<TableRow> rows;
        for (int i = 0; i < kRows; ++i)
            rows.push_back({i == refused ? "1000" : std::to_string(i), "n"});
        const std::optional<CDBException> refusal = PutBack("kb_keys", rows);
        ASSERT_TRUE(refusal.has_value());
        EXPECT_NE(refusal->m_strStateNativeOrigin.find("State:23000,"), std::string::npos) << refusal->m_strError;
        EXPECT_EQ(Rows("kb_keys"), (std::vector<TableRow>{{"1000", "taken"}}));
    }
}

}  // namespace
