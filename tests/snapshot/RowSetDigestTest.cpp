// The checksum over a table's rows that the undo's read-back compares.
#include "snapshot/CRowSetDigest.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// The undo's read-back compares rows as a set: the order does not count, each row's value
// and how often it stands do, and NULL is not ''.
TEST(RowSetDigest, ComparesRowsAsASet)
{
    const TableRow x = {std::string("1"), std::string("a")};
    const TableRow y = {std::string("2"), std::string("b")};
    const TableRow xNull = {std::string("1"), std::nullopt};
    const TableRow xEmpty = {std::string("1"), std::string()};
    const struct {
        const char* name;
        std::vector<TableRow> a, b;
        bool same;
    } cases[] = {
        {"another order", {x, y, x}, {x, x, y}, true},
        {"a value changed", {x, y}, {x, TableRow{std::string("2"), std::string("c")}}, false},
        {"a row twice for another", {x, x, y}, {x, y, y}, false},
        {"NULL for ''", {xNull}, {xEmpty}, false},
        {"no rows", {}, {}, true},
    };
    for (const auto& c : cases) {
        CRowSetDigest a;
        CRowSetDigest b;
        for (const TableRow& row : c.a)
            a.Add(row);
        for (const TableRow& row : c.b)
            b.Add(row);
        EXPECT_EQ(a.HexDigest() == b.HexDigest(), c.same) << c.name;
        EXPECT_EQ(a.HexDigest().size(), 64U) << c.name;
    }
}

}  // namespace
