#include "migrate/CSqlBuilder.h"

#include "common/GbkText.h"
#include "common/RecordingUI.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The box expected when a column or a table is lacking. The text composed so far follows a line
// break and a blank, so " FROM t" appears with two blanks before FROM.
std::string SelectErrorBox(const std::string& composed)
{
    return Gbk("生成SELECT SQL语句错误!") + "\n " + composed + "\n";
}

// One filling of a builder and all that must come of it. `statement` equals `insert` when an
// INSERT was built; when BuildInsert returns "" it is still the text BuildSelect left, which after
// a "-1" is the incomplete SELECT.
struct BuilderCase {
    const char* name;
    std::function<void(CSqlBuilder&)> fill;
    std::string select;              // BuildSelect's result
    std::vector<std::string> boxes;  // boxes BuildSelect showed
    std::string insert;              // BuildInsert's result, called after BuildSelect
    std::string statement;           // the statement text after both
};

// In memory this starts with two backslashes and has single ones after that; the INSERT must carry
// them undoubled.
const std::string kUnc = "\\\\POS-SERVER\\menu\\pic";

std::vector<BuilderCase> Cases()
{
    return {
        {"two columns",
         [](CSqlBuilder& b) {
             b.AddColumn("a");
             b.AddColumn("b");
             b.AddTable("t");
         },
         "SELECT a,b FROM t",
         {},
         "",
         "SELECT a,b FROM t"},
        {"two tables",
         [](CSqlBuilder& b) {
             b.AddColumn("a");
             b.AddTable("t");
             b.AddTable("u");
         },
         "SELECT a FROM t,u",
         {},
         "",
         "SELECT a FROM t,u"},
        {"conditions",
         [](CSqlBuilder& b) {
             b.AddColumn("a");
             b.AddTable("t");
             b.AddTable("u");
             b.AddCondition("x=1");
             b.AddCondition("y=2");
         },
         "SELECT a FROM t,u WHERE x=1 AND y=2",
         {},
         "",
         "SELECT a FROM t,u WHERE x=1 AND y=2"},
        {"fewer flags than ordering columns",
         [](CSqlBuilder& b) {
             b.AddColumn("a");
             b.AddTable("t");
             b.AddOrderColumn("x", true);
             b.AddOrderColumn("y", false);
             b.AddOrderColumn("z");
         },
         "SELECT a FROM t ORDER BY x ASC,y DESC,z ASC",
         {},
         "",
         "SELECT a FROM t ORDER BY x ASC,y DESC,z ASC"},
        {"no flags at all",
         [](CSqlBuilder& b) {
             b.AddColumn("a");
             b.AddTable("t");
             b.AddOrderColumn("x");
             b.AddOrderColumn("y");
         },
         "SELECT a FROM t ORDER BY x ASC,y ASC",
         {},
         "",
         "SELECT a FROM t ORDER BY x ASC,y ASC"},
        {"flag after columns without one",
         [](CSqlBuilder& b) {
             b.AddColumn("a");
             b.AddTable("t");
             b.AddOrderColumn("x");
             b.AddOrderColumn("y");
             b.AddOrderColumn("z", false);
         },
         "SELECT a FROM t ORDER BY x ASC,y ASC,z DESC",
         {},
         "",
         "SELECT a FROM t ORDER BY x ASC,y ASC,z DESC"},
        {"grouping and ordering",
         [](CSqlBuilder& b) {
             b.AddColumn("a");
             b.AddTable("t");
             b.AddGroupColumn("g");
             b.AddOrderColumn("x");
         },
         "SELECT a FROM t GROUP BY g ORDER BY x ASC",
         {},
         "",
         "SELECT a FROM t GROUP BY g ORDER BY x ASC"},
        {"parts in fixed order whatever the filling order",
         [](CSqlBuilder& b) {
             b.AddOrderColumn("x", false);
             b.AddGroupColumn("g");
             b.AddGroupColumn("h");
             b.AddCondition("c=1");
             b.AddTable("t");
             b.AddColumn("a");
         },
         "SELECT a FROM t WHERE c=1 GROUP BY g,h ORDER BY x DESC",
         {},
         "",
         "SELECT a FROM t WHERE c=1 GROUP BY g,h ORDER BY x DESC"},
        {"entries stored unchanged",
         [](CSqlBuilder& b) {
             b.AddColumn(" a ");
             b.AddColumn(" a ");
             b.AddColumn("");
             b.AddTable("t");
         },
         "SELECT  a , a , FROM t",
         {},
         "",
         "SELECT  a , a , FROM t"},
        {"no select column", [](CSqlBuilder& b) { b.AddTable("t"); }, "-1", {SelectErrorBox(" FROM t")}, "", " FROM t"},
        {"no table",
         [](CSqlBuilder& b) {
             b.AddColumn("a");
             b.AddCondition("x=1");
         },
         "-1",
         {SelectErrorBox("SELECT a WHERE x=1")},
         "",
         "SELECT a WHERE x=1"},
        {"nothing at all", [](CSqlBuilder&) {}, "-1", {SelectErrorBox("")}, "", ""},
        {"insert of two values",
         [](CSqlBuilder& b) {
             b.AddValue("a", "12");
             b.AddValue("b", "it's");
             b.AddTable("t");
         },
         "-1",
         {SelectErrorBox(" FROM t")},
         "INSERT INTO t(a,b) VALUES('12','it''s')",
         "INSERT INTO t(a,b) VALUES('12','it''s')"},
        {"empty value and NULL",
         [](CSqlBuilder& b) {
             b.AddTable("t");
             b.AddValue("a", "");
             b.AddNullValue("b");
             b.AddValue("c", "NULL");
         },
         "-1",
         {SelectErrorBox(" FROM t")},
         "INSERT INTO t(a,b,c) VALUES('',NULL,'NULL')",
         "INSERT INTO t(a,b,c) VALUES('',NULL,'NULL')"},
        {"quotes, backslashes and GBK kept byte for byte",
         [](CSqlBuilder& b) {
             b.AddTable("t");
             b.AddValue("a", "''");
             b.AddValue("b", kUnc);
             b.AddValue("c", Gbk("O'Brien 爱尔兰咖啡"));
             b.AddValue("d", "\x95\x5c'");
         },
         "-1",
         {SelectErrorBox(" FROM t")},
         "INSERT INTO t(a,b,c,d) VALUES('''''','" + kUnc + "','" + Gbk("O''Brien 爱尔兰咖啡") + "','\x95\x5c''')",
         "INSERT INTO t(a,b,c,d) VALUES('''''','" + kUnc + "','" + Gbk("O''Brien 爱尔兰咖啡") + "','\x95\x5c''')"},
        {"insert goes to the first table",
         [](CSqlBuilder& b) {
             b.AddColumn("a");
             b.AddTable("t");
             b.AddTable("u");
             b.AddValue("a", "1");
         },
         "SELECT a FROM t,u",
         {},
         "INSERT INTO t(a) VALUES('1')",
         "INSERT INTO t(a) VALUES('1')"},
        {"insert without a table leaves the statement alone",
         [](CSqlBuilder& b) {
             b.AddColumn("a");
             b.AddValue("a", "1");
         },
         "-1",
         {SelectErrorBox("SELECT a")},
         "",
         "SELECT a"},
    };
}

TEST(SqlBuilder, BuildsExactStatements)
{
    for (const BuilderCase& c : Cases()) {
        // Names the case in each failure message, since all cases share the same checks.
        SCOPED_TRACE(c.name);
        RecordingUI ui;
        CSqlBuilder builder;
        c.fill(builder);
        EXPECT_EQ(builder.BuildSelect(), c.select);
        // Compared before BuildInsert runs, so the boxes are those of BuildSelect alone.
        EXPECT_EQ(ui.Boxes(), c.boxes);
        EXPECT_EQ(builder.BuildInsert(), c.insert);
        // Must stay last, because a successful BuildInsert replaces the text of the SELECT.
        EXPECT_EQ(builder.GetStatement(), c.statement);
    }
}

// Each Add method returns the new number of entries in its own list, so the first table gives 1
// although three columns are already there.
TEST(SqlBuilder, NewBuilderIsEmptyAndAddsCount)
{
    CSqlBuilder builder;
    EXPECT_EQ(builder.GetStatement(), "");
    EXPECT_EQ(builder.AddColumn("a"), 1);
    EXPECT_EQ(builder.AddColumn("b"), 2);
    EXPECT_EQ(builder.AddColumn("c"), 3);
    EXPECT_EQ(builder.AddTable("t"), 1);
    EXPECT_EQ(builder.AddValue("a", "1"), 1);
    // NULLs are counted together with the quoted values, hence 2 after one AddValue.
    EXPECT_EQ(builder.AddNullValue("b"), 2);
    EXPECT_EQ(builder.AddCondition("x=1"), 1);
    EXPECT_EQ(builder.AddGroupColumn("g"), 1);
    EXPECT_EQ(builder.AddOrderColumn("x"), 1);
    EXPECT_EQ(builder.AddOrderColumn("y", false), 2);
}

// Building neither uses up the entries nor appends to the earlier text, so both statements can be
// built repeatedly and in either order.
TEST(SqlBuilder, RebuildingStartsAfresh)
{
    CSqlBuilder builder;
    builder.AddColumn("a");
    builder.AddTable("t");
    builder.AddValue("a", "1");
    EXPECT_EQ(builder.BuildInsert(), "INSERT INTO t(a) VALUES('1')");
    EXPECT_EQ(builder.BuildSelect(), "SELECT a FROM t");
    // A second build straight after the first would give the SELECT twice over if the old text
    // were kept.
    EXPECT_EQ(builder.BuildSelect(), "SELECT a FROM t");
    EXPECT_EQ(builder.BuildInsert(), "INSERT INTO t(a) VALUES('1')");
}

}  // namespace
