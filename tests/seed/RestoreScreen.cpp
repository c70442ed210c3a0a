#include "RestoreScreen.h"

#include "common/GbkText.h"

const std::array<RestoreRow, 11> kRestoreOrder = {{
    {"tableno", "正在初始化数据: 恢复台位信息 .....\n\n请稍侯......", 10,
     "INSERT INTO tableno(tableno,tablename) VALUES('zz','old')", "tableno='zz'"},
    {"syspara", "正在初始化数据: 恢复系统参数 .....\n\n请稍侯......", 10,
     "INSERT INTO syspara(paratypecode,paracode,paradesc) VALUES('zz','zz','old')", "paratypecode='zz'"},
    {"lotcate", "正在初始化数据: 恢复套餐信息 .....\n\n请稍侯......", 10,
     "INSERT INTO lotcate(cateno,ccode,cnum) VALUES('zz','zz',1)", "cateno='zz'"},
    {"opright", "正在初始化数据: 恢复权限表 .....\n\n请稍侯......", 10,
     "INSERT INTO opright(optype,moduleno,haveright) VALUES('zz','zz',0)", "optype='zz'"},
    {"otherpara", "正在初始化数据: 恢复其他参数 .....\n\n请稍侯......", 10,
     "INSERT INTO otherpara(dicttype,itemno) VALUES('zz','zz')", "dicttype='zz'"},
    {"operator", "正在初始化数据: 恢复员工信息 .....\n\n请稍侯......", 10,
     "INSERT INTO operator(op_code,op_name) VALUES('zz','old')", "op_code='zz'"},
    {"codetable", "正在初始化数据: 恢复代码表 .....\n\n请稍侯......", 10,
     "INSERT INTO codetable(mytype,mycode,mydesc) VALUES(99,'zz','old')", "mycode='zz'"},
    {"caipu", "正在初始化数据: 恢复菜谱 .....\n\n请稍侯......", 10, "INSERT INTO caipu(cname,ccode) VALUES('old','zz')",
     "ccode='zz'"},
    {"tables", "正在初始化数据: 恢复 .....\n\n请稍侯......", 0,
     "INSERT INTO tables(tablename,tabledesc) VALUES('zz','old')", "tablename='zz'"},
    {"options", nullptr, 10, "INSERT INTO options(optionvalue) VALUES('zz')", "optionvalue='zz'"},
    {"dicttype", "正在初始化数据: 恢复字典类型 .....\n\n请稍侯......", 10,
     "INSERT INTO dicttype(dicttype,dicttypedesc) VALUES('zz','old')", "dicttype='zz'"},
}};

namespace {

// Each step is followed at once by its pump event, so a count of 10 adds 20 events.
std::vector<std::string> AddSteps(std::vector<std::string> events, int count)
{
    for (int i = 0; i < count; ++i) {
        events.push_back("step");
        events.push_back("pump:1");
    }
    return events;
}

}  // namespace

std::vector<std::string> ExpectedEvents(const std::string& table, const std::string& box, int loadResult)
{
    std::vector<std::string> events = {"progress:" + Gbk("初始化数据"), "range:0,100,1",
                                       "message:" + Gbk("正在初始化数据: 连接数据库 .....\n\n请稍侯......")};
    events = AddSteps(events, 5);
    for (const RestoreRow& row : kRestoreOrder) {
        if (row.messageUtf8 != nullptr)
            events.push_back("message:" + Gbk(row.messageUtf8));
        // The box comes after the table's message and before its steps. A name not in the list
        // adds no box, which gives the plain successful run with 5 + 10 × 10 = 105 steps.
        if (row.table == table) {
            events.push_back("box:" + box);
            // This result ends the run: the failing table gets no steps and there is no success
            // box. For syspara that leaves 5 + 10 = 15 steps. With other results the remaining
            // tables still follow.
            if (loadResult == -5) {
                events.push_back("destroy");
                return events;
            }
        }
        events = AddSteps(events, row.steps);
    }
    events.push_back("destroy");
    events.push_back("box:" + Gbk("初始化数据成功!"));
    return events;
}

std::vector<std::string> OldRowStatements()
{
    std::vector<std::string> statements;
    for (const RestoreRow& row : kRestoreOrder) {
        // Emptying the table first leaves the planted row as its only content.
        statements.push_back(std::string("DELETE FROM ") + row.table);
        statements.push_back(row.marker);
    }
    return statements;
}
