#include "migrate/MigrationPlan.h"

const std::vector<MigrationTable>& MigrationPlan()
{
    static const std::vector<MigrationTable> plan{
        {"caipu",
         {"cname", "ccode", "cpinyin", "isusable", "menutype", "sapor", "stattype", "price", "isrebate", "weight",
          "unit", "datelastedit"},
         "Nonmaterial Caipu Error -1\n"},
        {"codetable", {"mytype", "mycode", "mydesc"}, "Nonmaterial codetable Error -1\n"},
        {"dicttype", {"dicttype", "dicttypedesc"}, "Nonmaterial dicttype Error -1\n"},
        {"lotcate", {"cateno", "ccode", "cnum"}, "Nonmaterial lotcate Error -1\n"},
        {"operator",
         {"op_code", "op_name", "op_pass", "sex", "workstart", "address", "personid", "optype", "isuse", "comment"},
         "Nonmaterial operator Error -1\n"},
        {"opright", {"optype", "moduleno", "haveright"}, "Nonmaterial opright Error -1\n"},
        {"options", {"optionvalue"}, "Nonmaterial options Error -1\n"},
        {"otherpara", {"dicttype", "sortno", "itemno", "itemdesc", "itemvalue", "flag", "columnorder"},
         "Nonmaterial otherpara Error -1\n"},
        {"syspara",
         {"paratypecode", "paracode", "paradesc", "usedornot", "ext00", "ext01", "ext02", "ext03", "ext04"},
         "Nonmaterial syspara Error -1\n"},
        {"tableno",
         {"tableno", "tablename", "tabletype", "tablestate", "accountno", "seatnum", "waitercode", "settletime",
          "guest"},
         "Nonmaterial tableno Error -1\n"},
    };
    return plan;
}

std::vector<std::string> PlannedTables()
{
    std::vector<std::string> tables;
    for (const MigrationTable& step : MigrationPlan())
        tables.push_back(step.table);
    return tables;
}
