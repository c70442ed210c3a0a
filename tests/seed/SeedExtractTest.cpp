/*
 * Checks how one table's section is cut out of seed text, and what a load or restore does when it
 * has nothing to work with. The tests give CSeedTable a text or let it find the built-in block,
 * add a table name and perhaps a key with AddSelection, call ExtractSection and compare
 * m_sectionText. Where messages matter, a RecordingUI collects the boxes shown meanwhile. No test
 * here opens a database.
 */
#include "seed/CResText.h"
#include "seed/CSeedRestore.h"
#include "seed/CSeedTable.h"
#include "common/GbkText.h"
#include "common/RecordingUI.h"
#include "common/TempDir.h"
#include "common/TestDatabase.h"
#include "support/Tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The line end belongs to the marker, so "[table]" at the very end of a text, or followed by
// blanks, does not begin a section.
const std::string M = "[table]\r\n";
const std::string R = "\r\n";

// Puts line ends between the lines but none after the last, as in an extracted section: {"t", "a"}
// becomes "t\r\na".
std::string Lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += (i == 0 ? "" : R) + lines[i];
    return text;
}

// The selection holds the table name alone, or the name and a key. The section is what
// m_sectionText must hold afterwards, which is empty whenever the result is -1.
struct ExtractCase {
    const char* name;
    std::string text;
    std::vector<std::string> selection;
    int result;
    std::string section;
};

// The two kinds of selection treat lines differently. With a name alone, every line is trimmed and
// blank lines go, so "  a,b \t" becomes "a,b". With a key, the name and header stay untouched ("
// k, v " keeps its blanks), and only the rows are trimmed and filtered by their first value.
std::vector<ExtractCase> ExtractCases()
{
    // Several cases sit on a boundary. Keyed extraction needs three pieces: "t\r\nk,v" has two and
    // fails, while a closing line end adds an empty third and gives 1. In "\x81[table]" the byte
    // 0x81 is a GBK lead byte that takes the bracket as its trail byte, so no marker is present.
    return {
        {"whole table", M + "t" + R + "a,b" + R + "1,2" + R + "3,4", {"t"}, 1, Lines({"t", "a,b", "1,2", "3,4"})},
        {"lines trimmed, blank lines dropped",
         M + "t" + R + "  a,b \t" + R + R + " \t " + R + " 1, 2 " + R + "\v3,4\f" + R + R,
         {"t"},
         1,
         Lines({"t", "a,b", "1, 2", "3,4"})},
        {"a later section",
         M + "s" + R + "x" + R + "1" + R + M + "t" + R + "a" + R + "2",
         {"t"},
         1,
         Lines({"t", "a", "2"})},
        {"section ends at the next marker",
         M + "t" + R + "a" + R + "1" + R + M + "s" + R + "x" + R + "9",
         {"t"},
         1,
         Lines({"t", "a", "1"})},
        {"first of two equal sections wins",
         M + "t" + R + "a" + R + "1" + R + M + "t" + R + "b" + R + "2",
         {"t"},
         1,
         Lines({"t", "a", "1"})},
        {"text before the first marker is a section",
         "t" + R + "a" + R + "1" + R + M + "s" + R + "b",
         {"t"},
         1,
         Lines({"t", "a", "1"})},
        {"name with a trailing blank is another name", M + "t " + R + "a" + R + "1", {"t"}, -1, ""},
        {"trailing blank skipped, later section taken",
         M + "t " + R + "a" + R + "1" + R + M + "t" + R + "b" + R + "2",
         {"t"},
         1,
         Lines({"t", "b", "2"})},
        {"name compared case-sensitively", M + "T" + R + "a" + R + "1", {"t"}, -1, ""},
        {"name only, no line end: never a section", M + "s" + R + "x" + R + "1" + R + M + "t", {"t"}, -1, ""},
        {"name and line end only", M + "t" + R, {"t"}, 1, "t"},
        {"header without rows", M + "t" + R + "a,b", {"t"}, 1, Lines({"t", "a,b"})},
        {"no such table", M + "s" + R + "a" + R + "1", {"t"}, -1, ""},
        {"empty text", "", {"t"}, -1, ""},
        {"marker at the very end is a row",
         M + "t" + R + "a" + R + "1" + R + "[table]",
         {"t"},
         1,
         Lines({"t", "a", "1", "[table]"})},
        {"marker followed by blanks begins nothing",
         M + "t" + R + "a" + R + "1" + R + "[table]  " + R + "u" + R + "b" + R + "2",
         {"u"},
         -1,
         ""},
        {"marker followed by blanks is a row of the section before",
         M + "t" + R + "a" + R + "1" + R + "[table]  " + R + "u" + R + "b" + R + "2",
         {"t"},
         1,
         Lines({"t", "a", "1", "[table]", "u", "b", "2"})},
        {"bracket as a trail byte is no marker",
         M + "t" + R + "a" + R + "\x81[table]" + R + "x",
         {"t"},
         1,
         Lines({"t", "a", "\x81[table]", "x"})},
        {"keyed: rows of the key, trimmed",
         M + "t" + R + "k,v" + R + "1,a" + R + "2,b" + R + " 1 ,c " + R + R + "1,d" + R + "11,e",
         {"t", "1"},
         1,
         Lines({"t", "k,v", "1,a", "1 ,c", "1,d"})},
        {"keyed: name and header kept as they stand",
         M + "t" + R + " k, v " + R + "1,a",
         {"t", "1"},
         1,
         Lines({"t", " k, v ", "1,a"})},
        {"keyed: key matching no row", M + "t" + R + "k,v" + R + "1,a" + R + "2,b", {"t", "3"}, 1, Lines({"t", "k,v"})},
        {"keyed: key compared byte for byte",
         M + "t" + R + "k,v" + R + "1,a" + R + "01,b",
         {"t", "01"},
         1,
         Lines({"t", "k,v", "01,b"})},
        {"keyed: a row holding only the key",
         M + "t" + R + "k" + R + "1" + R + "2",
         {"t", "2"},
         1,
         Lines({"t", "k", "2"})},
        {"keyed: two lines are too few", M + "t" + R + "k,v", {"t", "1"}, -1, ""},
        {"keyed: a line end makes a third line", M + "t" + R + "k,v" + R, {"t", "1"}, 1, Lines({"t", "k,v"})},
        {"no selection", M + "t" + R + "a" + R + "1", {}, -1, ""},
        {"three entries", M + "t" + R + "a" + R + "1", {"t", "1", "x"}, -1, ""},
    };
}

TEST(SeedExtract, Cases)
{
    for (const ExtractCase& c : ExtractCases()) {
        RecordingUI ui;
        CSeedTable table(c.text);
        // Old content shows that the call sets the section itself, clearing it on failure too.
        table.m_sectionText = "left over";
        for (const std::string& value : c.selection)
            EXPECT_EQ(table.AddSelection(value), 1);
        EXPECT_EQ(table.ExtractSection(), c.result) << c.name;
        EXPECT_EQ(table.m_sectionText, c.section) << c.name;
        EXPECT_EQ(table.m_selection, c.selection) << c.name << ": the loader reads the selection again";
        EXPECT_TRUE(ui.events.empty()) << c.name;
    }
}

// One object can serve several tables, provided the selection is cleared in between. Without
// ClearSelection the second name would become a second entry and be read as a key of table "s".
TEST(SeedExtract, SelectionIsRefilledPerTable)
{
    CSeedTable table(M + "s" + R + "x" + R + "1" + R + M + "t" + R + "a" + R + "2");
    table.AddSelection("s");
    ASSERT_EQ(table.ExtractSection(), 1);
    EXPECT_EQ(table.ClearSelection(), 1);
    EXPECT_TRUE(table.m_selection.empty());
    table.AddSelection("t");
    ASSERT_EQ(table.ExtractSection(), 1);
    EXPECT_EQ(table.m_sectionText, Lines({"t", "a", "2"}));
}

// A default object already has its separators but neither a selection nor a connection; m_db stays
// null until a caller sets it.
TEST(SeedExtract, SeparatorsAreFixed)
{
    const CSeedTable table;
    EXPECT_EQ(table.m_fieldSep, ",");
    EXPECT_EQ(table.m_sectionMark, "[table]\r\n");
    EXPECT_EQ(table.m_lineSep, "\r\n");
    EXPECT_TRUE(table.m_selection.empty());
    EXPECT_EQ(table.m_db, nullptr);
}

// The built-in data block: every call finds the block and cuts from its bytes.
TEST(BuiltInSeed, BlockIsTheDataFile)
{
    RecordingUI ui;
    CSeedTable table;
    // Construction does not look the block up; ExtractSection does.
    EXPECT_EQ(table.m_data, nullptr);
    table.AddSelection("dicttype");
    ASSERT_EQ(table.ExtractSection(), 1);
    EXPECT_EQ(table.m_resType, "SYSDATA");
    EXPECT_EQ(table.m_resId, 134);
    ASSERT_NE(table.m_data, nullptr);
    // The length comes from m_dataSize, so a size that is too long or too short fails the
    // comparison as well.
    EXPECT_EQ(std::string(table.m_data, table.m_dataSize), ReadFileBytes(SourceFile("res/sysdata.txt")));
    EXPECT_TRUE(ui.events.empty());
}

// The rows are numbered from 0 in the order listed, so the first is "0," and its description. The
// literals are converted because the block holds GBK. Thirteen rows plus the name and header lines
// make 15 pieces.
TEST(BuiltInSeed, Dicttype)
{
    CSeedTable table;
    table.AddSelection("dicttype");
    ASSERT_EQ(table.ExtractSection(), 1);
    const std::vector<std::string> rows = {"单位信息",         "员工设置", "商品及菜谱设置", "台位设置",
                                           "账单查询有关设置", "条件设置", "报表打印设置",   "结账单及厨房分单打印设置",
                                           "会员设置",         "预定设置", "折扣设置",       "付款设置",
                                           "模块设置"};
    std::vector<std::string> expected = {"dicttype", "dicttype,dicttypedesc"};
    for (std::size_t i = 0; i < rows.size(); ++i)
        expected.push_back(std::to_string(i) + "," + Gbk(rows[i]));
    EXPECT_EQ(table.m_sectionText, Lines(expected));
    EXPECT_EQ(PieceCount(table.m_sectionText, R), 15);
}

// The row count leaves out the name and header lines, so 13 rows mean 15 lines in the section.
struct BuiltInSection {
    const char* table;
    const char* header;
    int rows;
};

// The counts add up to 809, the number of inserted rows the full restore test expects in its
// transaction log. A change to the data file has to be carried over to both places.
const BuiltInSection kBuiltInSections[] = {
    {"dicttype", "dicttype,dicttypedesc", 13},
    {"tables", "tablename,tabledesc", 14},
    {"otherpara", "dicttype,sortno,itemno,itemdesc,itemvalue,flag,columnorder", 62},
    {"tableno", "tableno,tablename,tabletype,tablestate,accountno,seatnum,waitercode,settletime,guest", 16},
    {"syspara", "paratypecode,paracode,paradesc,usedornot,ext00,ext01,ext02,ext03,ext04", 479},
    {"opright", "optype,moduleno,haveright", 102},
    {"operator", "op_code,op_name,op_pass,sex,workstart,address,personid,optype,isuse", 4},
    {"codetable", "mytype,mycode,mydesc", 47},
    {"caipu", "cname,ccode,cpinyin,isusable,menutype,sapor,stattype,price,isrebate,weight,unit,datelastedit", 27},
    {"lotcate", "cateno,ccode,cnum", 5},
    {"options", "optionvalue", 40},
};

// Every table the restore needs is there, whole, without blank lines, each row with as
// many values as its header.
TEST(BuiltInSeed, EverySection)
{
    for (const BuiltInSection& s : kBuiltInSections) {
        CSeedTable table;
        table.AddSelection(s.table);
        // A missing section ends the whole test here, since the checks below would have nothing to
        // read.
        ASSERT_EQ(table.ExtractSection(), 1) << s.table;
        const int lines = PieceCount(table.m_sectionText, R);
        EXPECT_EQ(lines, s.rows + 2) << s.table;
        EXPECT_EQ(Piece(table.m_sectionText, R, 0), s.table);
        EXPECT_EQ(Piece(table.m_sectionText, R, 1), s.header) << s.table;
        const int fields = PieceCount(s.header, ",");
        // Pieces 0 and 1 are the name and the header; rows begin at 2.
        for (int i = 2; i < lines; ++i) {
            const std::string row = Piece(table.m_sectionText, R, i);
            EXPECT_FALSE(row.empty()) << s.table << " line " << i;
            // Values are split at every comma with no quoting, so a comma inside a description
            // would count as an extra value, and the loader refuses such a row.
            EXPECT_EQ(PieceCount(row, ","), fields) << s.table << ": " << row;
        }
    }
}

// The key picks three of the five lotcate rows, in their order in the data, and the name and
// header still come first.
TEST(BuiltInSeed, KeyedSelection)
{
    CSeedTable table;
    table.AddSelection("lotcate");
    table.AddSelection("0902");
    ASSERT_EQ(table.ExtractSection(), 1);
    EXPECT_EQ(table.m_sectionText,
              Lines({"lotcate", "cateno,ccode,cnum", "0902,0002,1", "0902,0003,1", "0902,0004,1"}));
}

struct MissingBlockCase {
    const char* type;
    int id;
    const char* code;  // the first box: what a failed lookup leaves as the last error
};

// The first two cases have the right type but an unknown id, giving 1814, the Windows code for a
// resource name not found. The last two fail on the type already, giving 1813; the lower-case
// spelling counts as a different type.
const MissingBlockCase kMissingBlocks[] = {
    {"SYSDATA", 135, "1814"},
    {"SYSDATA", 0, "1814"},
    {"sysdata", 134, "1813"},
    {"NODATA", 134, "1813"},
};

TEST(BuiltInSeed, MissingBlockShowsTheBoxes)
{
    for (const MissingBlockCase& c : kMissingBlocks) {
        RecordingUI ui;
        CSeedTable table(c.type, c.id);
        table.AddSelection("dicttype");
        table.m_sectionText = "left over";
        EXPECT_EQ(table.ExtractSection(), -1) << c.type << c.id;
        EXPECT_EQ(table.m_sectionText, "");
        EXPECT_EQ(table.m_data, nullptr);
        EXPECT_EQ(table.m_dataSize, 0U);
        // Two boxes appear in this order: the error code, then a fixed text that says 'SYSDATA'
        // even when another type was asked for.
        EXPECT_EQ(ui.Boxes(),
                  (std::vector<std::string>{c.code,
                                            "error:\nFindResource(ghmodule,MAKEINTRESOURCE(resourseID),'SYSDATA')"}))
            << c.type << c.id;
    }
}

// The same object first finds block 134 and then fails on id 7. Pointer and size must be reset, or
// a later cut would read the earlier block as if it belonged to the new id.
TEST(BuiltInSeed, FailedLookupForgetsTheBlockFoundBefore)
{
    RecordingUI ui;
    CResText text;
    text.m_resType = "SYSDATA";
    text.m_resId = 134;
    text.LoadResourceText();
    ASSERT_NE(text.m_data, nullptr);
    text.m_resId = 7;
    text.LoadResourceText();
    EXPECT_EQ(text.m_data, nullptr);
    EXPECT_EQ(text.m_dataSize, 0U);
    // Both boxes belong to the second lookup; a failed one shows two, so the successful one showed
    // none.
    EXPECT_EQ(ui.Boxes().size(), 2U);
}

// Without a name line and a header there is nothing to load: the loader says so and
// touches no database (there is none here to touch).
TEST(SeedLoad, NothingToLoadIsAnErrorOfThatTable)
{
    const std::string box = Gbk("错误\n无法恢复表lotcate\n内置数据中没有该表的数据\n");
    // Three of these texts yield no section at all. The third, a name with its line end, extracts
    // successfully as "lotcate" but has no header, so the loader has to make its own check.
    for (const std::string& text : {std::string(), M + "lotcate", M + "lotcate" + R, M + "other" + R + "a" + R + "1"}) {
        RecordingUI ui;
        CSeedTable table(text);
        table.AddSelection("lotcate");
        // The result is ignored because LoadTable must cope with whatever section is left.
        table.ExtractSection();
        ASSERT_EQ(table.m_db, nullptr);
        EXPECT_EQ(table.LoadTable(), -1);
        EXPECT_EQ(ui.Boxes(), std::vector<std::string>{box});
    }
}

// The empty directory holds no settings file, so Run returns -1 before it shows progress, a box or
// a connection.
TEST(SeedRestore, NoSettingsFileShowsNothing)
{
    const TempDir dir;
    RecordingUI ui;
    CSeedRestore restore{CInstallation(dir.path())};
    EXPECT_EQ(restore.Run(), -1);
    EXPECT_TRUE(ui.events.empty());
    EXPECT_FALSE(restore.m_database.IsOpen());
}

}  // namespace
