#include "res/SeedText.h"
#include "common/GbkText.h"
#include "support/TextCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <set>

namespace {

const SeedSection& Section(std::string_view name)
{
    // Static because a reference to it is returned. An unknown name records a failure and the test
    // goes on with an empty section, so loops over its rows simply do not run.
    static const SeedSection missing;
    const SeedSection* section = BuiltInSeedText().Find(name);
    if (section == nullptr)
        ADD_FAILURE() << "no section " << name;
    return section != nullptr ? *section : missing;
}

std::vector<std::string> GbkRows(std::initializer_list<const char*> utf8Rows)
{
    std::vector<std::string> rows;
    for (const char* row : utf8Rows)
        rows.push_back(Gbk(row));
    return rows;
}

bool AllDigits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

TEST(SeedTextContent, FixedSectionsHoldExactlyTheirRows)
{
    EXPECT_EQ(Section("dicttype").rows,
              GbkRows({"0,单位信息", "1,员工设置", "2,商品及菜谱设置", "3,台位设置", "4,账单查询有关设置", "5,条件设置",
                       "6,报表打印设置", "7,结账单及厨房分单打印设置", "8,会员设置", "9,预定设置", "10,折扣设置",
                       "11,付款设置", "12,模块设置"}));
    EXPECT_EQ(Section("tables").rows,
              GbkRows({"account,帐单数据", "accountdetail,帐单明细", "accountno,账号数据", "caipu,菜谱信息",
                       "operator,员工信息", "opright,员工权限", "codetable,代码信息", "otherpara,基本参数",
                       "reserve,预定数据", "susaccount,挂帐单位", "syspara,系统参数", "tableno,台位信息",
                       "dicttype,字典类型", "lotcate,套餐信息"}));
    EXPECT_EQ(Section("lotcate").rows,
              GbkRows({"0901,0001,1", "0901,0002,1", "0902,0002,1", "0902,0003,1", "0902,0004,1"}));
}

TEST(SeedTextContent, ExampleRowsArePresent)
{
    const struct {
        const char* section;
        const char* row;
    } cases[] = {
        {"otherpara", "0,0,HOTELNAME,单位名称,代码:80:名称:200:是否可用:80,0,0"},
        {"tableno", "001,小方桌0010,0,0,0,4,0,0,."},
        {"syspara", "SAPOR,01,粤菜,1,0,0,0,0,0"},
        {"syspara", "ACCOUNT001,00,帐单号,1,00,90,a.accountno,0,0"},
        {"codetable", "2,0,男"},
        {"codetable", "2,1,女"},
    };
    for (const auto& example : cases) {
        const auto& rows = Section(example.section).rows;
        EXPECT_NE(std::find(rows.begin(), rows.end(), Gbk(example.row)), rows.end())
            << example.section << ": " << example.row;
    }
}

// Rows that repeat a key would be rejected by the suite's tables.
TEST(SeedTextContent, KeysAreUniqueInEverySection)
{
    const struct {
        const char* section;
        std::vector<std::string> key;
    } cases[] = {
        {"caipu", {"ccode"}},
        {"codetable", {"mytype", "mycode"}},
        {"dicttype", {"dicttype"}},
        {"lotcate", {"cateno", "ccode"}},
        {"operator", {"op_code"}},
        {"opright", {"optype", "moduleno"}},
        {"otherpara", {"dicttype", "itemno"}},
        {"syspara", {"paratypecode", "paracode"}},
        {"tableno", {"tableno"}},
        {"tables", {"tablename"}},
    };
    for (const auto& table : cases) {
        const SeedSection& section = Section(table.section);
        std::set<std::vector<std::string>> seen;
        for (const auto& row : section.values) {
            std::vector<std::string> key;
            for (const std::string& column : table.key) {
                // Key columns are looked up by header name, so reordering columns in the seed text
                // does not disturb this check. A misspelt name gives -1 and ends the test before
                // it can be used as an index.
                const int index = section.Column(column);
                ASSERT_GE(index, 0) << table.section << "." << column;
                // The whole tuple is the key: in codetable the rows 2,0 and 2,1 share a type but
                // are distinct. A row too short to hold the column makes at() throw, which fails
                // the test.
                key.push_back(row.at(index));
            }
            EXPECT_TRUE(seen.insert(key).second) << table.section << ": " << GbkForTerminal(key.front());
        }
    }
}

// The option flags and the staff's placeholder start dates are the suite's own forms.
TEST(SeedTextContent, OptionsAreFlagsAndWorkstartIsAPlaceholder)
{
    for (const std::string& value : Section("options").ColumnValues("optionvalue"))
        EXPECT_TRUE(value == "0" || value == "1") << value;
    for (const std::string& value : Section("operator").ColumnValues("workstart")) {
        EXPECT_EQ(value.size(), 8u) << value;
        EXPECT_TRUE(std::all_of(value.begin(), value.end(), [](char c) {
            return std::isalpha(static_cast<unsigned char>(c));
        })) << value;
    }
}

TEST(SeedTextContent, SysparaHasSixtyOneGroupsAndItsUsageSplit)
{
    const SeedSection& syspara = Section("syspara");
    const auto codes = syspara.ColumnValues("paratypecode");
    EXPECT_EQ(std::set<std::string>(codes.begin(), codes.end()).size(), 61u);
    const auto used = syspara.ColumnValues("usedornot");
    // The two counts add up to 479, the number of syspara rows the format test expects, so no row
    // can hold a third value. Adding or switching a parameter means changing these numbers
    // together with that row count.
    EXPECT_EQ(std::count(used.begin(), used.end(), "1"), 453);
    EXPECT_EQ(std::count(used.begin(), used.end(), "0"), 26);
}

TEST(SeedTextContent, OprightGrantsEveryModuleToBothOperatorTypes)
{
    std::vector<std::string> modules;
    // Joins one lead character with each character of the second string: '0' with "123456789ABCD"
    // gives the 13 codes 01 to 0D.
    const auto range = [&modules](char lead, const char* seconds) {
        for (const char* c = seconds; *c != '\0'; ++c)
            modules.push_back(std::string{lead, *c});
    };
    range('0', "123456789ABCD");
    range('1', "01234");
    range('2', "0123");
    range('5', "01234567");
    range('6', "012");
    range('8', "012");
    range('A', "012");
    range('B', "0123456789");
    modules.insert(modules.end(), {"T0", "U0"});
    // Guards the list above against typing slips: 13+5+4+8+3+3+3+10 is 49, and T0 and U0 make 51.
    ASSERT_EQ(modules.size(), 51u);

    std::set<std::pair<std::string, std::string>> expected;
    for (const char* type : {"00", "10"})
        for (const std::string& module : modules)
            expected.emplace(type, module);

    const SeedSection& opright = Section("opright");
    std::set<std::pair<std::string, std::string>> granted;
    for (const auto& row : opright.values) {
        ASSERT_EQ(row.size(), 3u);
        // The set ignores a repeated pair, so duplicates are left to the key test. With 51 modules
        // for each of two types, the expected set has 102 pairs.
        granted.emplace(row[0], row[1]);
        EXPECT_EQ(row[2], "1") << row[0] << "," << row[1];
    }
    // Equality works both ways: a missing grant fails, and so does a grant for a module or type
    // outside the list.
    EXPECT_EQ(granted, expected);
}

TEST(SeedTextContent, SetMealsAndTheirItemsAreMenuItems)
{
    const auto menu = Section("caipu").ColumnValues("ccode");
    const std::set<std::string> codes(menu.begin(), menu.end());
    const SeedSection& lotcate = Section("lotcate");
    // Both columns hold menu codes: cateno names the meal and ccode an item in it, so for
    // 0901,0001,1 both 0901 and 0001 must occur in caipu.
    for (const char* column : {"cateno", "ccode"})
        for (const std::string& code : lotcate.ColumnValues(column))
            EXPECT_TRUE(codes.contains(code)) << column << " " << code;
}

TEST(SeedTextContent, MenuItemsUseListedCodes)
{
    const SeedSection& codetable = Section("codetable");
    // Collects the codes of one list. Types are compared as text, the form in which the seed rows
    // hold them.
    const auto codesOf = [&codetable](const std::string& type) {
        std::set<std::string> codes;
        for (const auto& row : codetable.values)
            if (row.at(0) == type)
                codes.insert(row.at(1));
        return codes;
    };
    const struct {
        const char* column;
        // Says which codetable list a menu column draws from: a dish's unit, for example, must be
        // a code found in the rows whose mytype is 4.
        const char* mytype;
    } lists[] = {{"menutype", "0"}, {"sapor", "1"}, {"unit", "4"}, {"stattype", "6"}};
    const SeedSection& caipu = Section("caipu");
    for (const auto& list : lists) {
        const auto codes = codesOf(list.mytype);
        for (const std::string& value : caipu.ColumnValues(list.column))
            EXPECT_TRUE(codes.contains(value)) << list.column << " " << value;
    }
    for (const std::string& code : caipu.ColumnValues("ccode"))
        EXPECT_TRUE(code.size() == 4 && AllDigits(code)) << code;
    const auto paths = caipu.ColumnValues("datelastedit");
    // All dishes carry the same value in this column, and it starts with two backslashes; the
    // literal below doubles each one for C++.
    EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), 1u);
    EXPECT_TRUE(paths.front().starts_with("\\\\")) << paths.front();
}

TEST(SeedTextContent, DiningTablesRunFromOneToSixteen)
{
    const SeedSection& tableno = Section("tableno");
    const auto codes = tableno.ColumnValues("tableno");
    ASSERT_EQ(codes.size(), 16u);
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const std::string number = std::to_string(i + 1);
        // Pads to three digits by position, so index 0 must be 001 and index 15 must be 016. This
        // fixes the order and rules out gaps.
        EXPECT_EQ(codes[i], std::string(3 - number.size(), '0') + number);
    }
    for (const std::string& type : tableno.ColumnValues("tabletype"))
        EXPECT_TRUE(type.size() == 1 && type[0] >= '0' && type[0] <= '3') << type;
    for (const std::string& guest : tableno.ColumnValues("guest"))
        EXPECT_EQ(guest, ".");
}

TEST(SeedTextContent, ParameterItemsFollowTheirDictionaryTypes)
{
    const auto types = Section("dicttype").ColumnValues("dicttype");
    const std::set<std::string> known(types.begin(), types.end());
    const SeedSection& otherpara = Section("otherpara");
    static const std::regex keyWord("[A-Z][A-Z0-9]*");
    std::set<std::string> used;
    for (const auto& row : otherpara.values) {
        ASSERT_EQ(row.size(), 7u);
        used.insert(row[0]);
        EXPECT_TRUE(std::regex_match(row[2], keyWord)) << row[2];
        // The value alternates names and numbers: 代码:80:名称:200:是否可用:80 splits into six pieces with
        // the numbers at indexes 1, 3 and 5. An empty value gives one piece and fails the even
        // count. A GBK trail byte is at least 0x40, so a colon is not found inside a character.
        const auto pairs = SplitText(row[4], ":");
        EXPECT_EQ(pairs.size() % 2, 0u) << row[2];
        for (std::size_t i = 1; i < pairs.size(); i += 2)
            EXPECT_TRUE(AllDigits(pairs[i])) << row[2];
        EXPECT_EQ(row[5], "0") << row[2];
        EXPECT_EQ(row[6], "0") << row[2];
    }
    // Checks both directions: each item belongs to a listed type, and each listed type has at
    // least one item.
    EXPECT_EQ(used, known);
}

TEST(SeedTextContent, StaffRecordsHaveTheirForm)
{
    const SeedSection& staff = Section("operator");
    for (const auto& row : staff.values) {
        // Fields are read by position below, so the count is settled first. The positions follow
        // the operator header that the format test fixes: 3 is sex, 6 personid, 7 optype and 8
        // isuse.
        ASSERT_EQ(row.size(), 9u);
        EXPECT_TRUE(row[0].size() == 3 && AllDigits(row[0])) << row[0];
        EXPECT_TRUE(row[3] == "0" || row[3] == "1") << row[0];
        EXPECT_TRUE(AllDigits(row[6]) && (row[6].size() == 12 || row[6].size() == 15)) << row[0];
        EXPECT_TRUE(row[7] == "00" || row[7] == "10" || row[7] == "20") << row[0];
        EXPECT_EQ(row[8], "1") << row[0];
    }
}

}  // namespace
