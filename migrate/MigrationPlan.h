#pragma once
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

// One table the migration copies from system.csb: the same name on both sides, exactly
// these columns in this order, and the trace written when it fails.
struct MigrationTable {
    std::string table;
    std::vector<std::string> columns;
    std::string failureTrace;
};

// The plan as written: the tables in the order they are copied. Plain constants, so that a
// text which spells out how many there are is checked when compiled; MigrationPlan() holds
// them as the program uses them.
struct MigrationPlanRow {
    const char* table;
    std::initializer_list<const char*> columns;
    const char* failureTrace;
};

inline constexpr MigrationPlanRow kMigrationRows[] = {
    {"caipu",
     {"cname", "ccode", "cpinyin", "isusable", "menutype", "sapor", "stattype", "price", "isrebate", "weight", "unit",
      "datelastedit"},
     "Nonmaterial Caipu Error -1\n"},
    {"codetable", {"mytype", "mycode", "mydesc"}, "Nonmaterial codetable Error -1\n"},
    {"dicttype", {"dicttype", "dicttypedesc"}, "Nonmaterial dicttype Error -1\n"},
    {"lotcate", {"cateno", "ccode", "cnum"}, "Nonmaterial lotcate Error -1\n"},
    {"operator",
     {"op_code", "op_name", "op_pass", "sex", "workstart", "address", "personid", "optype", "isuse", "comment"},
     "Nonmaterial operator Error -1\n"},
    {"opright", {"optype", "moduleno", "haveright"}, "Nonmaterial opright Error -1\n"},
    {"options", {"optionvalue"}, "Nonmaterial options Error -1\n"},
    {"otherpara",
     {"dicttype", "sortno", "itemno", "itemdesc", "itemvalue", "flag", "columnorder"},
     "Nonmaterial otherpara Error -1\n"},
    {"syspara",
     {"paratypecode", "paracode", "paradesc", "usedornot", "ext00", "ext01", "ext02", "ext03", "ext04"},
     "Nonmaterial syspara Error -1\n"},
    {"tableno",
     {"tableno", "tablename", "tabletype", "tablestate", "accountno", "seatnum", "waitercode", "settletime", "guest"},
     "Nonmaterial tableno Error -1\n"},
};

// How many tables the migration copies.
inline constexpr std::size_t kMigratedTableCount = std::size(kMigrationRows);

// The tables in the order they are copied.
const std::vector<MigrationTable>& MigrationPlan();

// The names of those tables, in that order.
std::vector<std::string> PlannedTables();

// The migration's entry for `table`; null when the migration leaves it alone.
const MigrationTable* FindMigrationTable(std::string_view table);
