/*
 * Checks the form of the seed text rather than its meaning, from the raw bytes up to single
 * values. The first tests look at encoding, line ends and stray blanks, the next compare the
 * parsed sections with a table of expected shapes, and the last measures each value against its
 * column in the demo schema. Later tests lean on earlier ones: a short row, for instance, is
 * reported by the value count test and passed over by the schema test.
 */
#include "res/SeedText.h"
#include "support/TextCodec.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// Counts characters, not bytes, by skipping UTF-8 continuation bytes (10xxxxxx). 男 takes two bytes
// in GBK and three in UTF-8 but counts as one. Text that does not convert counts as 0; the first
// test checks the encoding of the whole file.
std::size_t CharacterCount(const std::string& gbk)
{
    const auto utf8 = GbkToUtf8(gbk);
    std::size_t count = 0;
    for (const char c : utf8.value_or(""))
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    return count;
}

// Whether a database of the demo schema takes the value as it is.
bool FitsColumn(const std::string& value, const SchemaColumn& column)
{
    if (column.type == "varchar")
        return CharacterCount(value) <= static_cast<std::size_t>(column.length);
    if (column.type == "integer" || column.type == "smallint") {
        // Checks the form only, not the range of the type. An empty value does not match, so among
        // the types handled here only varchar accepts one.
        static const std::regex integer(R"(-?[0-9]+)");
        return std::regex_match(value, integer);
    }
    if (column.type == "numeric") {
        static const std::regex decimal(R"(-?([0-9]*)(?:\.([0-9]+))?)");
        std::smatch match;
        if (!std::regex_match(value, match, decimal))
            return false;
        const auto whole = match[1].length();
        const auto fraction = match[2].length();
        // The scale reserves its digits: numeric(8,2) leaves six before the point, so 123456.78
        // fits and 1234567 does not. The sum rejects an empty value and a lone minus sign, which
        // the pattern lets through.
        return whole + fraction > 0 && fraction <= column.scale && whole <= column.length - column.scale;
    }
    if (column.type == "timestamp") {
        static const std::regex timestamp(R"([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2})");
        return std::regex_match(value, timestamp);
    }
    // Type names are compared exactly, so a schema type not handled above fails for each of its
    // values until a branch is added.
    return false;
}

TEST(SeedTextFormat, GbkTextWithCrLfLinesAndNoFinalLineEnd)
{
    const SeedText& seed = BuiltInSeedText();
    const std::string& bytes = seed.bytes;
    ASSERT_FALSE(bytes.empty()) << "res/sysdata.txt not read";

    EXPECT_TRUE(GbkToUtf8(bytes).has_value()) << "not valid GBK";
    EXPECT_TRUE(bytes.starts_with("[table]\r\n"));
    EXPECT_EQ(bytes.find('\0'), std::string::npos);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') {
            EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << "LF without CR at byte " << i;
        }
        if (bytes[i] == '\r') {
            EXPECT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << "CR without LF at byte " << i;
        }
    }
    EXPECT_NE(bytes.back(), '\n');
    EXPECT_NE(bytes.back(), '\r');
    // The sum of the shapes below: 11 sections with 3 lines each for marker, name and header make
    // 33, plus 809 rows and 64 blank lines, gives 906. Adding a row means changing this number and
    // its section's count.
    EXPECT_EQ(seed.lines.size(), 906u);
    EXPECT_EQ(seed.beforeFirstMarker, "");
}

TEST(SeedTextFormat, NoLineHasBlanksAtItsEnds)
{
    const SeedText& seed = BuiltInSeedText();
    for (std::size_t i = 0; i < seed.lines.size(); ++i) {
        const std::string& line = seed.lines[i];
        EXPECT_FALSE(!line.empty() && (IsBlank(line.front()) || IsBlank(line.back())))
            << "line " << i + 1 << ": [" << GbkForTerminal(line) << "]";
    }
}

struct SectionShape {
    const char* name;
    const char* header;
    std::size_t rows;
    int blankLines;
};

// Listed in the order of the file, since the test compares by index. Blank lines are counted apart
// from rows, so otherpara takes 62 + 4 lines after its header.
const SectionShape kSections[] = {
    {"dicttype", "dicttype,dicttypedesc", 13, 0},
    {"tables", "tablename,tabledesc", 14, 0},
    {"otherpara", "dicttype,sortno,itemno,itemdesc,itemvalue,flag,columnorder", 62, 4},
    {"tableno", "tableno,tablename,tabletype,tablestate,accountno,seatnum,waitercode,settletime,guest", 16, 0},
    {"syspara", "paratypecode,paracode,paradesc,usedornot,ext00,ext01,ext02,ext03,ext04", 479, 49},
    {"opright", "optype,moduleno,haveright", 102, 0},
    {"operator", "op_code,op_name,op_pass,sex,workstart,address,personid,optype,isuse", 4, 0},
    {"codetable", "mytype,mycode,mydesc", 47, 0},
    {"caipu", "cname,ccode,cpinyin,isusable,menutype,sapor,stattype,price,isrebate,weight,unit,datelastedit", 27, 0},
    {"lotcate", "cateno,ccode,cnum", 5, 0},
    {"options", "optionvalue", 40, 11},
};

TEST(SeedTextFormat, ElevenSectionsInOrderWithTheirHeadersRowsAndBlankLines)
{
    const SeedText& seed = BuiltInSeedText();
    // Must stop the test on a mismatch, because the loop indexes both lists with the same number.
    ASSERT_EQ(seed.sections.size(), std::size(kSections));
    for (std::size_t i = 0; i < std::size(kSections); ++i) {
        const SectionShape& expected = kSections[i];
        const SeedSection& section = seed.sections[i];
        SCOPED_TRACE(expected.name);
        EXPECT_EQ(section.name, expected.name);
        EXPECT_EQ(section.header, expected.header);
        EXPECT_EQ(section.rows.size(), expected.rows);
        EXPECT_EQ(section.blankLines, expected.blankLines);
        EXPECT_FALSE(section.blankAtEdge) << "blank line before the first or after the last row";
    }
}

TEST(SeedTextFormat, EveryRowHasTheHeadersValueCountAndNoQuote)
{
    for (const SeedSection& section : BuiltInSeedText().sections) {
        for (std::size_t r = 0; r < section.rows.size(); ++r) {
            EXPECT_EQ(section.values[r].size(), section.columns.size())
                << section.name << ": " << GbkForTerminal(section.rows[r]);
            // Rows are split at every comma with no notion of quoting, so a quote would end up as
            // part of a value.
            EXPECT_EQ(section.rows[r].find_first_of("'\""), std::string::npos)
                << section.name << ": " << GbkForTerminal(section.rows[r]);
        }
    }
}

// A value the column's type rejects would make the whole table's restore roll back.
TEST(SeedTextFormat, EveryValueFitsItsDemoSchemaColumn)
{
    const auto& tables = DemoSchemaTables();
    for (const SeedSection& section : BuiltInSeedText().sections) {
        const auto table = tables.find(section.name);
        ASSERT_NE(table, tables.end()) << "no demo table " << section.name;
        for (std::size_t c = 0; c < section.columns.size(); ++c) {
            const auto column = table->second.find(section.columns[c]);
            ASSERT_NE(column, table->second.end()) << section.name << "." << section.columns[c];
            for (const auto& row : section.values) {
                // Row length is the previous test's concern; here the check only avoids reading
                // past the end.
                if (c >= row.size())
                    continue;
                EXPECT_TRUE(FitsColumn(row[c], column->second))
                    << section.name << "." << section.columns[c] << " " << column->second.type << "("
                    << column->second.length << "): [" << GbkForTerminal(row[c]) << "]";
            }
        }
    }
}

}  // namespace
