/*
 * Adds columns of many types to the demo table operator, fills them with extreme values, and dumps
 * and compares tables as text. Type names and literals that differ between databases come from
 * TestDb().kinds, so the same statements serve each of them. A test applies the schema, takes a
 * dump with DumpTables before and after its work, and passes both to FirstDifference, which relies
 * on the rows being sorted.
 */
#include "common/ColumnKinds.h"

#include "seed/RestorePlan.h"

#include <algorithm>

namespace {

const ColumnKindsSql& Kinds() { return TestDb().kinds; }

// Text from its GBK bytes, whatever the client encoding: written as the server's own expression.
std::string GbkLiteral(const std::string& hex) { return Kinds().textFromGbk(hex); }

// The names here must match the column list in ApplyKindsSchema; a column added here needs a place
// there and a value in both rows to be tested.
std::vector<std::string> KindColumns()
{
    return {"k_text varchar(40)",
            "k_small smallint",
            "k_int integer",
            "k_big bigint",
            "k_numeric numeric(18,4)",
            "k_money " + Kinds().money,
            "k_date date",
            "k_stamp " + Kinds().stamp,
            "k_stamptz " + Kinds().stampWithZone,
            "k_bool " + Kinds().boolean,
            "k_bytes " + Kinds().bytes,
            "k_long " + Kinds().longText};
}

std::string Bytes(const std::string& hex) { return Kinds().bytesFromHex(hex); }

// 20,000 times 啊: 40,000 bytes, more than one chunk of a read.
std::string LongText() { return Kinds().repeated(GbkLiteral("b0a1"), 20000); }

}  // namespace

std::vector<std::string> ElevenTables() { return RestoredTables(); }

void ApplyKindsSchema(const ConnectionSettings& settings)
{
    CDatabase db;
    db.OpenEx(ServerConnectString(settings));
    ApplyDemoSchema(db);
    for (const std::string& column : KindColumns())
        db.ExecuteSQL("ALTER TABLE operator ADD " + column);
    // The inserts below do not name the identity column, so the server numbers it.
    if (!Kinds().identity.empty())
        db.ExecuteSQL("ALTER TABLE operator ADD " + Kinds().identity);
    // The values of both rows follow this order. K1 holds the low integers and K2 the high ones;
    // 14 digits before the point and 4 after fill numeric(18,4).
    const std::string columns = "op_code, op_name, comment, k_text, k_small, k_int, k_big, k_numeric, k_money, k_date, "
                                "k_stamp, k_stamptz, k_bool, k_bytes, k_long";
    // 癨癧皗皘皚: each character's second byte is one of 5C 5B 7B 7C 7D.
    db.ExecuteSQL("INSERT INTO operator (" + columns + ") VALUES ('K1', " + GbkLiteral("b0a1b0a2") + ", '', " +
                  GbkLiteral("b05cb05bb07bb07cb07d") +
                  ", -32768, -2147483648, -9223372036854775808, 99999999999999.9999, " + Kinds().moneyLow +
                  ", '2024-02-29', '2024-03-15 12:45:30.123456', " + Kinds().stampWithZoneValue + ", " +
                  Kinds().trueValue + ", " + Bytes("00ff005c0000") + ", " + LongText() + ")");
    // NULL and '' swap places against K1: comment is '' there and NULL here, so a mix-up of the
    // two shows in a dump.
    db.ExecuteSQL("INSERT INTO operator (" + columns +
                  ") VALUES ('K2', NULL, NULL, '', 32767, 2147483647, "
                  "9223372036854775807, -99999999999999.9999, " +
                  Kinds().moneyHigh + ", '1900-01-01', '1999-12-31 23:59:59.999999', NULL, " + Kinds().falseValue +
                  ", " + Bytes("") + ", NULL)");
    db.ExecuteSQL("INSERT INTO tables (tablename, tabledesc) VALUES ('k_first', " + GbkLiteral("b07cb07d") + ")");
    db.ExecuteSQL("INSERT INTO tables (tablename, tabledesc) VALUES ('k_second', NULL)");
}

TablesDump DumpTables(const ConnectionSettings& settings)
{
    CDatabase db;
    db.OpenEx(ServerConnectString(settings));
    TablesDump dump;
    for (const std::string& table : ElevenTables()) {
        std::vector<Row> rows = QueryRows(db, "SELECT * FROM " + table);
        // A SELECT without ORDER BY promises no order, so sorting makes two dumps comparable row
        // by row.
        std::sort(rows.begin(), rows.end());
        dump[table] = std::move(rows);
    }
    return dump;
}

std::string FirstDifference(const TablesDump& expected, const TablesDump& actual)
{
    // Only the expected tables are walked. An empty result means that each was found with equal
    // rows.
    for (const auto& [table, rows] : expected) {
        const auto found = actual.find(table);
        if (found == actual.end())
            return table + ": missing";
        if (rows == found->second)
            continue;
        std::string text = table + ": " + std::to_string(rows.size()) + " rows expected, " +
                           std::to_string(found->second.size()) + " found";
        // Only rows present on both sides are compared; if those agree, the counts alone are the
        // answer, such as 2 rows expected, 3 found.
        for (std::size_t i = 0; i < std::min(rows.size(), found->second.size()); ++i) {
            if (rows[i] != found->second[i]) {
                for (std::size_t c = 0; c < std::min(rows[i].size(), found->second[i].size()); ++c) {
                    // Each value is cut to 80 bytes, since k_long alone holds 40,000 in GBK.
                    if (rows[i][c] != found->second[i][c])
                        return text + "; row " + std::to_string(i) + " column " + std::to_string(c) + ": '" +
                               rows[i][c].value_or("NULL").substr(0, 80) + "' became '" +
                               found->second[i][c].value_or("NULL").substr(0, 80) + "'";
                }
                return text + "; row " + std::to_string(i) + " has another number of columns";
            }
        }
        return text;
    }
    return {};
}
