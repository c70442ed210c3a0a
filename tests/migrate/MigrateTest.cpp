#include "migrate/CMigrate.h"

#include "CsbFixture.h"
#include "jobs/CRunLock.h"
#include "jobs/InitData.h"
#include "seed/CSeedRestore.h"
#include "db/CDBException.h"

#include "settings/Settings.h"
#include "common/RunFiles.h"
#include "common/BrokenCfg.h"
#include "common/ChildProcess.h"
#include "common/EnvScope.h"
#include "common/GbkText.h"
#include "support/Profile.h"
#include "common/RecordingUI.h"
#include "common/TempDir.h"
#include "common/TestDatabase.h"
#include "support/Tokenizer.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <string>
#include <vector>

namespace {

const std::string kDefaultPassword = "Lm7#vKp2!Rt9-zXy4";
const std::vector<std::string> kTables{"caipu",   "codetable", "dicttype",  "lotcate", "operator",
                                       "opright", "options",   "otherpara", "syspara", "tableno"};

// Expected content of a table: rows as "|"-separated UTF-8 text, "NULL" for a missing value.
// An empty text in system.csb reads as NULL and arrives as ''; other NULLs stay NULL.
// Columns listed in `numeric` compare by value, since the target types them as it likes.
struct TableContent {
    std::string select;
    std::set<int> numeric;
    std::vector<std::string> rows;
};

const std::string kUnc = "\\\\POS-SERVER\\menu\\pic";

std::vector<std::pair<std::string, TableContent>> ReferenceData()
{
    const std::string caipuSelect =
        "SELECT cname,ccode,cpinyin,isusable,menutype,sapor,stattype,price,isrebate,weight,unit,datelastedit FROM "
        "caipu";
    return {
        {"caipu",
         {caipuSelect,
          {7, 9},
          {"宫保鸡丁|0001|GBJD|1|01|02|01|28.00|00|0.00|份|" + kUnc,
           "鱼香肉丝|0002|YXRS|1|01|02|01|26.00|00|0.00|份|" + kUnc,
           "麻婆豆腐|0003|MPDF|1|01|02|01|18.50|00|0.00|份|" + kUnc,
           "水煮鱼|0004|SZY|1|01|02|01|58.00|00|0.00|份|" + kUnc,
           "清蒸鲈鱼|0005|QZLY|1|01|01|01|68.80|00|0.75|条|" + kUnc,
           "白切鸡|0006|BQJ|1|01|01|01|45.00|00|1.20|只|" + kUnc,
           "北京烤鸭|0007|BJKY|1|01|04|01|128.00|01|2.50|只|" + kUnc,
           "酸辣汤|0008|SLT|1|02|02|02|22.00|00|0.00|份|" + kUnc,
           "扬州炒饭|0009|YZCF|1|03|01|03|15.00|00|0.00|份|" + kUnc, "米饭|0010|MF|1|03|01|03|2.00|00|0.00|碗|" + kUnc,
           "青岛啤酒|0011|QDPJ|1|04|01|04|8.00|00|0.00|瓶|" + kUnc,
           "O'Brien 爱尔兰咖啡|0012|OBRIEN|1|04|01|04|36.00|00|0.00|杯|" + kUnc,
           "时令蔬菜|0013||0|01|01|01|16.80|00|NULL|份|" + kUnc, "茶位费|0014|CWF|1|05|01|05|0.50|00|0.00|位|" + kUnc,
           "商务套餐A|0901|SWTCA|1|09|01|09|88.00|00|0.00|套|" + kUnc,
           "家庭套餐B|0902|JTTCB|1|09|01|09|1288.00|00|0.00|套|" + kUnc}}},
        {"codetable",
         {"SELECT mytype,mycode,mydesc FROM codetable",
          {0},
          {"0|01|热菜", "0|02|汤羹", "0|03|主食", "0|04|酒水", "0|05|其他", "0|09|套餐", "1|01|粤菜", "1|02|川菜",
           "1|03|湘菜", "1|04|京菜", "2|0|男", "2|1|女", "3|0|小方桌", "3|1|大圆桌", "3|2|包间", "3|3|卡座"}}},
        {"dicttype",
         {"SELECT dicttype,dicttypedesc FROM dicttype",
          {},
          {"0|单位信息", "1|员工设置", "2|商品及菜谱设置", "3|台位设置", "4|账单查询有关设置", "5|条件设置",
           "6|报表打印设置", "7|结账单及厨房分单打印设置", "8|会员设置", "9|预定设置", "10|折扣设置", "11|付款设置",
           "12|模块设置"}}},
        {"lotcate",
         {"SELECT cateno,ccode,cnum FROM lotcate",
          {2},
          {"0901|0001|1", "0901|0010|1", "0902|0002|1", "0902|0003|1", "0902|0011|2"}}},
        {"operator",
         {"SELECT op_code,op_name,op_pass,sex,workstart,address,personid,optype,isuse,comment FROM operator",
          {},
          {"001|张伟|7C4A8D09|0|2018-03-01 00:00:00|北京市朝阳区建国路88号|110105800315123|00|1|店长",
           "002|李娜|E10ADC39|1|2020-07-15 09:30:00||310104920722246|10|1|",
           "003|王芳|25F9E794|1|2023-11-20 00:00:00|上海市徐汇区漕溪北路1号|440106951130528|20|1|收银员, 兼职"}}},
        {"opright",
         {"SELECT optype,moduleno,haveright FROM opright",
          {2},
          {"00|01|1", "00|02|1", "00|03|1", "00|10|1", "00|20|1", "00|50|1", "00|A0|1", "10|01|1", "10|02|1", "10|03|1",
           "10|10|1", "10|20|1", "10|50|0", "10|A0|0"}}},
        {"options", {"SELECT optionvalue FROM options", {}, {}}},
        {"otherpara",
         {"SELECT dicttype,sortno,itemno,itemdesc,itemvalue,flag,columnorder FROM otherpara",
          {1, 6},
          {"0|0|HOTELNAME|单位名称|代码:80:名称:200:是否可用:80|0|0", "0|1|HOTELADDR|单位地址|代码:80:地址:300|0|0",
           "1|0|OPERATOR|员工资料|工号:60:姓名:100:性别:40|0|0", "2|0|CAIPU|菜谱资料|编码:60:菜名:160:单价:80|0|0",
           "3|0|TABLENO|台位资料|台号:60:台名:120:座位数:60|0|0",
           "10|0|REBATE|折扣方案|代码:60:名称:120:折扣率:60|0|0"}}},
        {"syspara",
         {"SELECT paratypecode,paracode,paradesc,usedornot,ext00,ext01,ext02,ext03,ext04 FROM syspara",
          {},
          {"SAPOR|01|粤菜|1|0|0|0|0|0", "SAPOR|02|川菜|1|0|0|0|0|0", "SAPOR|03|湘菜|0|0|0|0|0|0",
           "ACCOUNT001|00|帐单号|1|00|90|a.accountno|0|0", "ACCOUNT001|01|台号|1|01|60|a.tableno|0|0",
           "PRINTFONT|01|打印字体|1|宋体|9|0|0|", "HOTEL|01|单位名称|1|金龙大酒店|0|0|0|0",
           "HOTEL|02|联系电话|1|010-88886666|0|0|0|0"}}},
        {"tableno",
         {"SELECT tableno,tablename,tabletype,tablestate,accountno,seatnum,waitercode,settletime,guest FROM tableno",
          {2, 3, 5},
          {"001|大厅1号桌|0|0|0|4|002|2024-03-15 12:45:30|.", "002|大厅2号桌|0|0|0|4|002|NULL|.",
           "003|大厅3号桌|1|1|A240315003|6|003|NULL|.", "004|大厅4号桌|1|0|0|6|003|2024-03-14 21:05:00|.",
           "005|牡丹厅|2|0|0|10|002|NULL|.", "006|芙蓉厅|2|1|A240315006|12|001|NULL|.", "007|卡座一|3|0|0|2|003|NULL|.",
           "008|卡座二|3|0|0|2|003|2024-03-15 13:00:00|."}}},
    };
}

// A value in comparable form: NULL marked, numbers with two decimals, text as GBK.
std::string Canonical(const std::optional<std::string>& value, bool numeric)
{
    if (!value)
        return "<NULL>";
    if (!numeric)
        return *value;
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", std::stod(*value));
    return text;
}

std::vector<std::string> CanonicalRows(const std::vector<Row>& rows, const std::set<int>& numeric)
{
    std::vector<std::string> result;
    for (const Row& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i)
            line += (i == 0 ? "" : "|") + Canonical(row[i], numeric.count(static_cast<int>(i)) != 0);
        result.push_back(line);
    }
    std::sort(result.begin(), result.end());
    return result;
}

std::vector<std::string> ExpectedRows(const TableContent& content)
{
    std::vector<Row> rows;
    for (const std::string& utf8 : content.rows) {
        const std::string gbk = Gbk(utf8);
        Row row;
        for (int i = 0; i < PieceCount(gbk, "|"); ++i) {
            const std::string value = Piece(gbk, "|", i);
            row.push_back(value == "NULL" ? std::nullopt : std::optional<std::string>(value));
        }
        rows.push_back(row);
    }
    return CanonicalRows(rows, content.numeric);
}

// system-big.csb with `pages` data pages of its largest table (caipu) zeroed from the middle
// on, as a bad disk sector or a copy cut short leaves them. Access pages are 4,096 bytes; a
// data page starts with 0x01 0x01 and names the page of its table's definition at offset 4.
void DamageCaipuPages(const std::string& path, int pages)
{
    std::string bytes = ReadFileBytes(FixturePath("system-big.csb"));
    constexpr std::size_t kPage = 4096;
    std::map<std::uint32_t, std::vector<std::size_t>> dataPages;
    for (std::size_t at = 0; at + kPage <= bytes.size(); at += kPage) {
        if (bytes[at] != 1 || bytes[at + 1] != 1)
            continue;
        std::uint32_t owner = 0;
        for (int i = 3; i >= 0; --i)
            owner = owner << 8 | static_cast<unsigned char>(bytes[at + 4 + static_cast<std::size_t>(i)]);
        dataPages[owner].push_back(at);
    }
    const auto largest = std::max_element(dataPages.begin(), dataPages.end(), [](const auto& a, const auto& b) {
        return a.second.size() < b.second.size();
    });
    const std::vector<std::size_t>& owned = largest->second;
    for (std::size_t i = owned.size() / 2; i < owned.size() / 2 + static_cast<std::size_t>(pages); ++i)
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(owned[i]), kPage, '\0');
    WriteFileBytes(path, bytes);
}

// An installation directory: system.cfg pointing at the test database (demo tables,
// empty), the chosen file as system.csb, and GetModuleDir pointing there.
class MigrateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RemoveTraceAndLog();
        std::remove(EnvPath("KOBALIN_PROFILE").c_str());
        m_settings = TestServerSettings(m_dir);
        ApplyDemoSchema(m_settings);
    }

    void Install(const std::string& fixture)
    {
        std::filesystem::copy_file(FixturePath(fixture), m_dir.file("system.csb"),
                                   std::filesystem::copy_options::overwrite_existing);
        WriteConfig(m_settings);
    }

    void WriteConfig(const ConnectionSettings& settings)
    {
        std::string error;
        ASSERT_EQ(WriteSettings(m_dir.file("system.cfg"), settings, &error), 1) << error;
    }

    long Count(const std::string& table) { return CountRows(m_settings, table); }

    void ExpectAllTablesEmpty()
    {
        for (const std::string& table : kTables)
            EXPECT_EQ(Count(table), 0) << table;
    }

    std::string AccessShown() const
    {
        return "Driver={Microsoft Access Driver (*.mdb)};DSN='';Dbq=" + m_dir.path() + "system.csb;Uid=;Pwd=;";
    }

    TempDir m_dir;
    CInstallation m_installation{m_dir.path()};
    RecordingUI m_ui;
    ConnectionSettings m_settings;
};

TEST_F(MigrateTest, CopiesAllTenTablesIntact)
{
    Install("system.csb");
    EXPECT_EQ(CMigrate(m_installation).Move(), 1);
    EXPECT_EQ(m_ui.Boxes(), std::vector<std::string>{Gbk("数据初始化成功!")});
    EXPECT_EQ(TraceText(), "");
    EXPECT_EQ(LogText(), "");
    for (const auto& [table, content] : ReferenceData()) {
        SCOPED_TRACE(table);
        EXPECT_EQ(CanonicalRows(QueryRows(m_settings, content.select), content.numeric), ExpectedRows(content));
    }
    // Exact text where a conversion could creep in.
    const auto quoted = QueryRows(m_settings, "SELECT cname,datelastedit,cpinyin FROM caipu WHERE ccode='0012'");
    ASSERT_EQ(quoted.size(), 1U);
    EXPECT_EQ(quoted[0][0], Gbk("O'Brien 爱尔兰咖啡"));
    EXPECT_EQ(quoted[0][1], kUnc);
    EXPECT_EQ(quoted[0][1]->size(), 21U);
}

// A date and time as text without a fraction that is all zeros: SQL Server's datetime2 writes
// its digits whatever they hold.
std::vector<Row> WithoutZeroFractions(std::vector<Row> rows)
{
    for (Row& row : rows) {
        for (std::optional<std::string>& value : row) {
            const std::size_t dot = value ? value->find('.') : std::string::npos;
            if (dot == 19 && value->size() > 20 && value->find_first_not_of('0', dot + 1) == std::string::npos &&
                (*value)[10] == ' ' && (*value)[13] == ':')
                value->erase(dot);
        }
    }
    return rows;
}

// Text columns NOT NULL DEFAULT '', as many back offices have them: the empty texts of
// system.csb must not stop the migration, and a NULL number or date must stay NULL.
TEST_F(MigrateTest, StrictServerSchemaTakesEmptyTextsAndKeepsOtherNulls)
{
    {
        CDatabase db;
        db.OpenEx(ServerConnectString(m_settings));
        const std::string schema = ReadFileBytes(SourceFile("tests/migrate/strict-schema.sql"));
        for (const std::string& statement : SplitSqlScript(schema))
            db.ExecuteSQL(SqlFor(statement, {{"timestamp", TestDb().kinds.stamp}}));
        // The schema does refuse a NULL text.
        EXPECT_THROW(db.ExecuteSQL("INSERT INTO caipu(cname,ccode,cpinyin) VALUES('x','x',NULL)"), CDBException);
    }
    Install("system.csb");
    EXPECT_EQ(CMigrate(m_installation).Move(), 1);
    EXPECT_EQ(m_ui.Boxes(), std::vector<std::string>{Gbk("数据初始化成功!")});
    EXPECT_EQ(TraceText(), "");
    for (const auto& [table, content] : ReferenceData()) {
        SCOPED_TRACE(table);
        EXPECT_EQ(CanonicalRows(WithoutZeroFractions(QueryRows(m_settings, content.select)), content.numeric),
                  ExpectedRows(content));
    }
}

TEST_F(MigrateTest, AddsToRowsAlreadyThere)
{
    Install("system.csb");
    {
        CDatabase db;
        db.OpenEx(ServerConnectString(m_settings));
        db.ExecuteSQL("INSERT INTO dicttype(dicttype,dicttypedesc) VALUES('X1','kept')");
    }
    EXPECT_EQ(CMigrate(m_installation).Move(), 1);
    EXPECT_EQ(Count("dicttype"), 14);
    EXPECT_EQ(QueryRows(m_settings, "SELECT dicttypedesc FROM dicttype WHERE dicttype='X1'").size(), 1U);
}

TEST_F(MigrateTest, RowAlreadyThereRollsBackEverything)
{
    Install("system.csb");
    {
        CDatabase db;
        db.OpenEx(ServerConnectString(m_settings));
        db.ExecuteSQL("INSERT INTO tableno(tableno,tablename) VALUES('008','old')");
    }
    EXPECT_EQ(CMigrate(m_installation).Move(), -1);
    EXPECT_TRUE(m_ui.Boxes().empty());
    const std::string trace = TraceText();
    EXPECT_EQ(trace.rfind("MOVE003 - Error: ", 0), 0U) << trace;
    const std::string tail = "\nINSERT INTO tableno(tableno,tablename,tabletype,tablestate,accountno,seatnum,"
                             "waitercode,settletime,guest) VALUES('008','" +
                             Gbk("卡座二") +
                             "','3','0','0','2','003','2024-03-15 13:00:00','.')\n"
                             "Nonmaterial tableno Error -1\n";
    EXPECT_TRUE(trace.ends_with(tail)) << trace;
    for (const std::string& table : kTables)
        EXPECT_EQ(Count(table), table == "tableno" ? 1 : 0) << table;
}

TEST_F(MigrateTest, MissingColumnFailsAtOperatorAndRollsBack)
{
    Install("system-missing-column.csb");
    EXPECT_EQ(CMigrate(m_installation).Move(), -1);
    EXPECT_TRUE(m_ui.Boxes().empty());
    const std::string trace = TraceText();
    EXPECT_EQ(trace.rfind("MOVE001 - ", 0), 0U) << trace;
    EXPECT_TRUE(trace.ends_with("\nSELECT op_code,op_name,op_pass,sex,workstart,address,personid,optype,isuse,"
                                "comment FROM operator\nNonmaterial operator Error -1\n"))
        << trace;
    EXPECT_EQ(LogText(), "");
    ExpectAllTablesEmpty();
}

TEST_F(MigrateTest, DuplicateKeyFailsAtTablenoAndRollsBack)
{
    Install("system-dupkey.csb");
    EXPECT_EQ(CMigrate(m_installation).Move(), -1);
    EXPECT_TRUE(m_ui.Boxes().empty());
    const std::string insert = "INSERT INTO tableno(tableno,tablename,tabletype,tablestate,accountno,seatnum,"
                               "waitercode,settletime,guest) VALUES('003','" +
                               Gbk("三号包间") + "','2','0','0','8','001',NULL,'.')";
    const std::string trace = TraceText();
    EXPECT_EQ(trace.rfind("MOVE003 - Error: ", 0), 0U) << trace;
    EXPECT_TRUE(trace.ends_with("\n" + insert + "\nNonmaterial tableno Error -1\n")) << trace;
    // One entry: the error text, the statement, and the line feed the log adds.
    const std::string log = LogText();
    EXPECT_EQ(log.rfind("Error: ", 0), 0U) << log;
    EXPECT_TRUE(log.ends_with("\n" + insert + "\n\n")) << log;
    const std::string error = log.substr(7, log.size() - 7 - insert.size() - 3);
    EXPECT_EQ(log, "Error: " + error + "\n" + insert + "\n\n");
    EXPECT_EQ(trace, "MOVE003 - Error: " + error + "\n" + insert + "\nNonmaterial tableno Error -1\n");
    ExpectAllTablesEmpty();
}

// A damaged system.csb: the driver passes over the pages it cannot read and ends the table
// as if it were whole. The count in the table's definition gives it away; nothing is kept.
TEST_F(MigrateTest, ADamagedSourceFailsAndKeepsNothing)
{
    WriteConfig(m_settings);
    DamageCaipuPages(m_dir.file("system.csb"), 20);
    CMigrate migrate(m_installation);
    EXPECT_EQ(migrate.Move(), -1);
    EXPECT_EQ(migrate.Failure().stage, Failure::tableCopy);
    EXPECT_EQ(migrate.Failure().table, "caipu");
    EXPECT_THAT(migrate.Failure().reason,
                testing::MatchesRegex(
                    "system.csb is damaged: table caipu holds 20000 records, 19[0-9]{3} could be read"));
    EXPECT_THAT(TraceText(), testing::HasSubstr("MOVE004 - caipu holds 20000 records, "));
    EXPECT_TRUE(m_ui.Boxes().empty());
    ExpectAllTablesEmpty();
}

TEST_F(MigrateTest, UnreachableServer)
{
    Install("system.csb");
    WriteConfig(UnreachableSettings(m_settings, m_dir));

    EXPECT_EQ(CMigrate(m_installation).Move(), -1);
    const std::string trace = TraceText();
    const std::string prefix = Gbk("打开数据库TO失败! ");
    ASSERT_EQ(trace.rfind(prefix, 0), 0U) << trace;
    ASSERT_TRUE(trace.ends_with("\n"));
    const std::string error = trace.substr(prefix.size(), trace.size() - prefix.size() - 1);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(m_ui.Boxes(), std::vector<std::string>{Gbk("打开数据库失败! ") + error});
    if (!m_settings.password.empty()) {
        EXPECT_EQ(trace.find(m_settings.password), std::string::npos);
    }
    EXPECT_EQ(trace.find(kDefaultPassword), std::string::npos);

    // The command: the migration's trace and box, the trace between the two jobs exactly as
    // it is (no line feed), then the restore's attempt over its connecting window and its box.
    // The run's first connect (its server lock's, or the snapshot's where the server has no
    // lock) says nothing of its own.
    RemoveTraceAndLog();
    m_ui.events.clear();
    const InitDataOutcome outcome = RunInitData(m_installation);
    EXPECT_TRUE(outcome.lock.result == RunLockOutcome::unreachable ||
                outcome.snapshot.status == SnapshotTaken::unreachable);
    EXPECT_EQ(outcome.migration.stage, Failure::serverOpen);
    EXPECT_EQ(outcome.state, InitDataOutcome::restoreFailed);
    EXPECT_EQ(outcome.restore.stage, Failure::serverOpen);
    EXPECT_EQ(TraceText(), trace + "migrate.Move()!=1");
    const std::string box = Gbk("打开数据库失败! ") + error;
    EXPECT_EQ(m_ui.Boxes(), (std::vector<std::string>{box, box}));
    // The restore's box stands over its window, which still reads the connecting message.
    const auto restoreBox = std::find(m_ui.events.rbegin(), m_ui.events.rend(), "box:" + box);
    ASSERT_NE(restoreBox, m_ui.events.rend());
    EXPECT_EQ(*std::next(restoreBox), "message:" + Gbk("正在初始化数据: 连接数据库 .....\n\n请稍侯......"));
    EXPECT_EQ(m_ui.events.back(), "destroy");
}

// A run whose lock could not reach the server changes nothing, even when the server answers
// its jobs: their connects fail with the lock's failure, shown in their own boxes. A server
// without a lock is not connected to for one; the run's first connect (the snapshot's) then
// stands for it.
TEST_F(MigrateTest, NoJobOfARunThatFoundNoServerForItsLockReachesTheTables)
{
    Install("system.csb");
    const TempDir lockDir;
    // No server listens there; a file database there would be made by a connect to it.
    ConnectionSettings unreachable = m_settings;
    unreachable.server = lockDir.file("nobody-listens");
    unreachable.database = lockDir.file("server.db");
    ASSERT_EQ(WriteSettings(lockDir.file("system.cfg"), unreachable), 1);
    CRunLock run{CInstallation(lockDir.path())};
    const RunLockOutcome taken = run.Acquire(CRunLock::UnreachableSaidBy::jobs);
    std::string error = taken.error;
    if (taken.result == RunLockOutcome::acquired) {
        EXPECT_FALSE(run.ServerLock().IsHeld());
        EXPECT_FALSE(std::filesystem::exists(lockDir.file("server.db")));
        error = "unable to open database file";
        run.NoteUnreachable(error);
    } else {
        ASSERT_EQ(taken.result, RunLockOutcome::unreachable);
    }
    EXPECT_TRUE(m_ui.Boxes().empty());
    EXPECT_EQ(TraceText(), "");

    EXPECT_EQ(CMigrate(m_installation, &run.ServerLock()).Move(), -1);
    EXPECT_EQ(CSeedRestore(m_installation, &run.ServerLock()).Run(), -1);
    const std::string box = Gbk("打开数据库失败! ") + error;
    EXPECT_EQ(m_ui.Boxes(), (std::vector<std::string>{box, box}));
    EXPECT_EQ(TraceText(), Gbk("打开数据库TO失败! ") + error + "\n");
    ExpectAllTablesEmpty();
}

// A file that is no Access database, whichever password is configured.
TEST_F(MigrateTest, UnreadableSourceShowsConnectStringWithoutPassword)
{
    struct Case {
        const char* name;
        std::string profilePassword;  // empty: the default
        std::string envPassword;
    };
    const std::vector<Case> cases{
        {"default", "", ""},
        {"from the profile", "Pr0file;Secr3t", ""},
        {"from the environment", "", "Env1r0n-S3cret"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(EnvPath("KOBALIN_TRACE").c_str());
        std::remove(EnvPath("KOBALIN_PROFILE").c_str());
        m_ui.events.clear();
        WriteConfig(m_settings);
        WriteFileBytes(m_dir.file("system.csb"), std::string(4096, '\x5a') + "not an Access file");
        if (!c.profilePassword.empty()) {
            ASSERT_TRUE(WriteProfileString("Migration", "CsbPassword", c.profilePassword));
        }
        if (!c.envPassword.empty())
            ::setenv("KOBALIN_CSB_PASSWORD", c.envPassword.c_str(), 1);

        EXPECT_EQ(CMigrate(m_installation).Move(), -1);
        ::unsetenv("KOBALIN_CSB_PASSWORD");

        const std::string trace = TraceText();
        const std::string prefix = Gbk("打开数据库From失败! ");
        const std::string suffix = "\n" + AccessShown() + "\n";
        ASSERT_EQ(trace.rfind(prefix, 0), 0U) << trace;
        ASSERT_TRUE(trace.ends_with(suffix)) << trace;
        const std::string error = trace.substr(prefix.size(), trace.size() - prefix.size() - suffix.size());
        EXPECT_EQ(m_ui.Boxes(), std::vector<std::string>{Gbk("打开数据库失败! ") + error + "\n" + AccessShown()});
        // The driver read a private copy; the file it names is the installation's.
        EXPECT_EQ(error, "cannot open the Access file " + m_dir.path() + "system.csb");

        std::string seen = trace + LogText();
        for (const std::string& box : m_ui.Boxes())
            seen += box;
        for (const std::string& secret :
             {kDefaultPassword, std::string("Pr0file"), std::string("Secr3t"), std::string("Env1r0n-S3cret")})
            EXPECT_EQ(seen.find(secret), std::string::npos) << secret;
        if (!m_settings.password.empty()) {
            EXPECT_EQ(seen.find(m_settings.password), std::string::npos);
        }
        ExpectAllTablesEmpty();
    }
}

// The last table is in, then the server refuses the COMMIT: no success, no restore,
// the error said once, and nothing of the ten tables kept.
TEST_F(MigrateTest, RefusedCommitKeepsNothing)
{
    Install("system.csb");
    if (!RefuseCommitsAfterInsertInto(m_settings, "tableno"))
        GTEST_SKIP() << "no constraint checked at commit on this database";
    EXPECT_THROW(CMigrate(m_installation).Move(), CDBException);
    EXPECT_TRUE(m_ui.Boxes().empty());
    ExpectAllTablesEmpty();

    const InitDataOutcome outcome = RunInitData(m_installation);
    EXPECT_EQ(outcome.state, InitDataOutcome::migrationStopped);
    EXPECT_EQ(outcome.migration.stage, Failure::stopped);
    ASSERT_EQ(m_ui.Boxes().size(), 1U);
    EXPECT_NE(m_ui.Boxes()[0].find("refused at commit"), std::string::npos) << m_ui.Boxes()[0];
    EXPECT_EQ(m_ui.Count("progress:" + Gbk("初始化数据")), 0);
    ExpectAllTablesEmpty();
}

// Each way the migration stops says why, for the front ends to pass on.
TEST_F(MigrateTest, FailureTellsTheStepAndTheDatabasesWords)
{
    Install("system-dupkey.csb");
    CMigrate migrate(m_installation);
    EXPECT_EQ(migrate.Move(), -1);
    EXPECT_EQ(migrate.Failure().stage, Failure::tableCopy);
    EXPECT_EQ(migrate.Failure().table, "tableno");
    // The reason is the error the trace and the log carry for that row.
    EXPECT_NE(LogText().find("Error: " + migrate.Failure().reason + "\n"), std::string::npos) << LogText();

    std::filesystem::remove(m_dir.file("system.csb"));
    EXPECT_EQ(migrate.Move(), -1);
    EXPECT_EQ(migrate.Failure().stage, Failure::noSource);

    Install("system.csb");
    EXPECT_EQ(migrate.Move(), 1);
    EXPECT_EQ(migrate.Failure().stage, Failure::none);
}

TEST_F(MigrateTest, MissingFilesTraceOnly)
{
    // No system.cfg: the file is not created by looking for it.
    std::filesystem::copy_file(FixturePath("system.csb"), m_dir.file("system.csb"));
    EXPECT_EQ(CMigrate(m_installation).Move(), -1);
    EXPECT_EQ(TraceText(), "system.cfg doesn't exist\n");
    EXPECT_TRUE(m_ui.Boxes().empty());
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("system.cfg")));

    // No system.csb: no connection is opened (an SQLite target file would be created).
    std::remove(EnvPath("KOBALIN_TRACE").c_str());
    std::filesystem::remove(m_dir.file("system.csb"));
    ConnectionSettings fresh = m_settings;
    if (TestDb().isFile)
        fresh.database = m_dir.file("untouched.db");
    WriteConfig(fresh);
    EXPECT_EQ(CMigrate(m_installation).Move(), -1);
    EXPECT_EQ(TraceText(), "system.csb doesn't exist\n");
    EXPECT_TRUE(m_ui.Boxes().empty());
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("untouched.db")));
    ExpectAllTablesEmpty();
}

// A system.cfg that is there but cannot name a server: each job shows what is wrong and
// connects nowhere; the command shows it once and runs neither job.
TEST_F(MigrateTest, ABrokenSettingsFileIsShownAndNothingConnects)
{
    Install("system.csb");
    for (const BrokenCfg& c : BrokenCfgCases()) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(m_dir.file("system.cfg"));
        c.make(m_dir.file("system.cfg"));
        const std::string box = CfgProblemText(CheckSettingsFile(m_dir.file("system.cfg")));
        m_ui.events.clear();
        CMigrate migrate(m_installation);
        EXPECT_EQ(migrate.Move(), -1);
        EXPECT_EQ(migrate.Failure().stage, Failure::badSettings);
        EXPECT_EQ(CSeedRestore(m_installation).Run(), -1);
        EXPECT_EQ(m_ui.events, (std::vector<std::string>{"box:" + box, "box:" + box}));

        m_ui.events.clear();
        const InitDataOutcome outcome = RunInitData(m_installation);
        EXPECT_EQ(outcome.lock.result, RunLockOutcome::badSettings);
        EXPECT_EQ(outcome.lock.cfg.status, c.status);
        EXPECT_EQ(m_ui.events, std::vector<std::string>{"box:" + box});
        std::filesystem::remove_all(m_dir.file("system.cfg"));
    }
    ExpectAllTablesEmpty();

    std::filesystem::create_directory(m_dir.file("system.cfg"));
    EXPECT_EQ(CfgProblemText(m_installation.CheckCfg()),
              Gbk("配置文件system.cfg不是可读的设置文件, 请重新配置数据库!"));
    std::filesystem::remove(m_dir.file("system.cfg"));
    RunSqliteSql(m_dir.file("system.cfg"), "create table data(code0, desc);insert into data values('01','s');");
    EXPECT_EQ(CfgProblemText(m_installation.CheckCfg()), Gbk("配置文件system.cfg缺少设置项02, 请重新配置数据库!"));
}

// While another run holds the lock, the command shows that in a box and changes nothing;
// on PostgreSQL a run of another installation on the same database holds it as well. The
// box and the trace say which of the two locks is held.
TEST_F(MigrateTest, TheCommandDoesNotStartWhileAnotherRunHoldsTheLock)
{
    Install("system.csb");
    const std::string busy = Gbk("另一个初始化正在运行, 请等它结束后再试!\n");
    const std::string busyHere = busy + Gbk("(安装目录" + m_dir.path() + "已被另一个进程锁定)");
    // A server that does not say "held elsewhere" has its answer reported.
    const std::string& answer = TestDb().runLockHeldElsewhereAnswer;
    const std::string busyOnServer =
        busy + (answer.empty() ? Gbk("(数据库服务器上的初始化锁已被另一个会话持有)")
                               : Gbk("(数据库服务器没有授予初始化锁, 它的回答是 " + answer + ")"));
    {
        CRunLock other(m_installation);
        ASSERT_EQ(other.Acquire().result, RunLockOutcome::acquired);
        const InitDataOutcome outcome = RunInitData(m_installation);
        EXPECT_EQ(outcome.lock.result, RunLockOutcome::busy);
        EXPECT_FALSE(outcome.lock.onServer);
        EXPECT_EQ(m_ui.Boxes(), std::vector<std::string>{busyHere});
        EXPECT_EQ(TraceText(), busyHere + "\n");
        EXPECT_EQ(m_ui.Count("progress:" + Gbk("初始化数据")), 0);
        ExpectAllTablesEmpty();
    }
    if (TestDb().hasServerLock) {
        const TempDir otherDir;
        ASSERT_EQ(WriteSettings(otherDir.file("system.cfg"), m_settings), 1);
        CRunLock other{CInstallation(otherDir.path())};
        ASSERT_EQ(other.Acquire().result, RunLockOutcome::acquired);
        m_ui.events.clear();
        RemoveTraceAndLog();
        const InitDataOutcome outcome = RunInitData(m_installation);
        EXPECT_EQ(outcome.lock.result, RunLockOutcome::busy);
        EXPECT_TRUE(outcome.lock.onServer);
        EXPECT_EQ(m_ui.Boxes(), std::vector<std::string>{busyOnServer});
        EXPECT_EQ(TraceText(), busyOnServer + "\n");
        ExpectAllTablesEmpty();
    }
    m_ui.events.clear();
    EXPECT_EQ(RunInitData(m_installation).state, InitDataOutcome::migrated);
    EXPECT_EQ(m_ui.Boxes(), std::vector<std::string>{Gbk("数据初始化成功!")});
}

// The migration's tables in the order they are copied, each with its columns, the records
// the reference system.csb holds and the trace written when the table fails.
struct PlannedTable {
    std::string table;
    std::vector<std::string> columns;
    std::uint32_t records;
    std::string trace;
};

const std::vector<PlannedTable> kPlannedTables{
    {"caipu",
     {"cname", "ccode", "cpinyin", "isusable", "menutype", "sapor", "stattype", "price", "isrebate", "weight", "unit",
      "datelastedit"},
     16,
     "Nonmaterial Caipu Error -1\n"},
    {"codetable", {"mytype", "mycode", "mydesc"}, 16, "Nonmaterial codetable Error -1\n"},
    {"dicttype", {"dicttype", "dicttypedesc"}, 13, "Nonmaterial dicttype Error -1\n"},
    {"lotcate", {"cateno", "ccode", "cnum"}, 5, "Nonmaterial lotcate Error -1\n"},
    {"operator",
     {"op_code", "op_name", "op_pass", "sex", "workstart", "address", "personid", "optype", "isuse", "comment"},
     3,
     "Nonmaterial operator Error -1\n"},
    {"opright", {"optype", "moduleno", "haveright"}, 14, "Nonmaterial opright Error -1\n"},
    {"options", {"optionvalue"}, 0, "Nonmaterial options Error -1\n"},
    {"otherpara",
     {"dicttype", "sortno", "itemno", "itemdesc", "itemvalue", "flag", "columnorder"},
     6,
     "Nonmaterial otherpara Error -1\n"},
    {"syspara",
     {"paratypecode", "paracode", "paradesc", "usedornot", "ext00", "ext01", "ext02", "ext03", "ext04"},
     8,
     "Nonmaterial syspara Error -1\n"},
    {"tableno",
     {"tableno", "tablename", "tabletype", "tablestate", "accountno", "seatnum", "waitercode", "settletime", "guest"},
     8,
     "Nonmaterial tableno Error -1\n"},
};

// With the k-th table and every table after it damaged (each keeps a count one too high),
// the k-th is the one that fails: every table before it was copied before it, and it was
// tried before every table after it. So the failures give the order, and each its trace.
TEST_F(MigrateTest, TablesAreCopiedInTheirOrderAndEachFailureHasItsTrace)
{
    WriteConfig(m_settings);
    const std::string reference = ReadFileBytes(FixturePath("system.csb"));
    for (std::size_t k = 0; k < kPlannedTables.size(); ++k) {
        const PlannedTable& failing = kPlannedTables[k];
        SCOPED_TRACE(failing.table);
        std::string bytes = reference;
        for (std::size_t later = k; later < kPlannedTables.size(); ++later) {
            const PlannedTable& damaged = kPlannedTables[later];
            ASSERT_EQ(StoredCount(bytes, damaged.columns), damaged.records) << damaged.table;
            SetStoredCount(bytes, damaged.columns, damaged.records + 1);
        }
        WriteFileBytes(m_dir.file("system.csb"), bytes);
        RemoveTraceAndLog();
        CMigrate migrate(m_installation);
        EXPECT_EQ(migrate.Move(), -1);
        EXPECT_EQ(migrate.Failure().table, failing.table);
        const std::string records = std::to_string(failing.records);
        EXPECT_EQ(TraceText(), "MOVE004 - " + failing.table + " holds " + std::to_string(failing.records + 1) +
                                   " records, " + records + " could be read\n" + failing.trace);
        EXPECT_TRUE(m_ui.Boxes().empty());
        ExpectAllTablesEmpty();
    }
}

// The INSERT of a record, as the server refuses it, for every kind of column system.csb
// holds: Text, Memo, Integer, Currency, Decimal, Date/Time and Yes/No, and a NULL of a text,
// a memo, a decimal and a date. Each value is a quoted literal; a missing text is '', any
// other missing value NULL.
TEST_F(MigrateTest, InsertTextsOfEveryKindOfColumn)
{
    struct Case {
        const char* what;
        std::string taken;   // puts the record's key in the table first
        std::string insert;  // UTF-8; GBK on the wire
        std::string trace;
    };
    const std::string caipu = "INSERT INTO caipu(cname,ccode,cpinyin,isusable,menutype,sapor,stattype,price,isrebate,"
                              "weight,unit,datelastedit) VALUES(";
    const std::string operators = "INSERT INTO operator(op_code,op_name,op_pass,sex,workstart,address,personid,optype,"
                                  "isuse,comment) VALUES(";
    const std::string tableno = "INSERT INTO tableno(tableno,tablename,tabletype,tablestate,accountno,seatnum,"
                                "waitercode,settletime,guest) VALUES(";
    const std::vector<Case> cases{
        {"text, currency, decimal", "INSERT INTO caipu(cname,ccode) VALUES('old','0005')",
         caipu + "'清蒸鲈鱼','0005','QZLY','1','01','01','01','68.8000','00','0.75','条','\\\\POS-SERVER\\menu\\pic')",
         "Nonmaterial Caipu Error -1\n"},
        {"null text, null decimal", "INSERT INTO caipu(cname,ccode) VALUES('old','0013')",
         caipu + "'时令蔬菜','0013','','0','01','01','01','16.8000','00',NULL,'份','\\\\POS-SERVER\\menu\\pic')",
         "Nonmaterial Caipu Error -1\n"},
        {"integer", "INSERT INTO codetable(mytype,mycode) VALUES(1,'03')",
         "INSERT INTO codetable(mytype,mycode,mydesc) VALUES('1','03','湘菜')", "Nonmaterial codetable Error -1\n"},
        {"date, memo", "INSERT INTO operator(op_code) VALUES('001')",
         operators +
             "'001','张伟','7C4A8D09','0','2018-03-01 00:00:00','北京市朝阳区建国路88号','110105800315123','00',"
             "'1','店长')",
         "Nonmaterial operator Error -1\n"},
        {"null text, null memo", "INSERT INTO operator(op_code) VALUES('002')",
         operators + "'002','李娜','E10ADC39','1','2020-07-15 09:30:00','','310104920722246','10','1','')",
         "Nonmaterial operator Error -1\n"},
        {"yes/no", "INSERT INTO opright(optype,moduleno) VALUES('10','50')",
         "INSERT INTO opright(optype,moduleno,haveright) VALUES('10','50','0')", "Nonmaterial opright Error -1\n"},
        {"integers, date", "INSERT INTO tableno(tableno) VALUES('001')",
         tableno + "'001','大厅1号桌','0','0','0','4','002','2024-03-15 12:45:30','.')",
         "Nonmaterial tableno Error -1\n"},
        {"null date", "INSERT INTO tableno(tableno) VALUES('002')",
         tableno + "'002','大厅2号桌','0','0','0','4','002',NULL,'.')", "Nonmaterial tableno Error -1\n"},
    };
    Install("system.csb");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ApplyDemoSchema(m_settings);
        {
            CDatabase db;
            db.OpenEx(ServerConnectString(m_settings));
            db.ExecuteSQL(c.taken);
        }
        RemoveTraceAndLog();
        EXPECT_EQ(CMigrate(m_installation).Move(), -1);
        const std::string insert = Gbk(c.insert);
        const std::string log = LogText();
        ASSERT_TRUE(log.ends_with("\n" + insert + "\n\n")) << log;
        const std::string error = log.substr(7, log.size() - 7 - insert.size() - 3);
        EXPECT_EQ(log, "Error: " + error + "\n" + insert + "\n\n");
        EXPECT_EQ(TraceText(), "MOVE003 - Error: " + error + "\n" + insert + "\n" + c.trace);
    }
}

// The migration reads one version of system.csb whole. A file that reads differently the
// second time (here one the kernel makes up anew at each read) fails it like a damaged one:
// said in the trace, no box, nothing written, and the restore takes over.
TEST_F(MigrateTest, ASystemCsbThatChangesWhileItIsReadFailsTheMigration)
{
    WriteConfig(m_settings);
    std::filesystem::create_symlink("/proc/sys/kernel/random/uuid", m_dir.file("system.csb"));
    CMigrate migrate(m_installation);
    EXPECT_EQ(migrate.Move(), -1);
    EXPECT_EQ(migrate.Failure().stage, Failure::sourceChanged);
    EXPECT_EQ(migrate.Failure().reason, Gbk("system.csb在读取期间被修改, 没有迁移任何数据!"));
    EXPECT_EQ(TraceText(), "system.csb changed while it was read\n");
    EXPECT_TRUE(m_ui.Boxes().empty());
    ExpectAllTablesEmpty();

    const InitDataOutcome outcome = RunInitData(m_installation);
    EXPECT_EQ(outcome.migration.stage, Failure::sourceChanged);
    EXPECT_EQ(outcome.state, InitDataOutcome::restored);
}

// Where the private copy cannot be made, the file is said not to open, with the reason.
TEST_F(MigrateTest, APrivateCopyThatCannotBeMadeFailsLikeAFileThatDoesNotOpen)
{
    Install("system.csb");
    const std::string nowhere = m_dir.file("no-such-dir");
    const EnvScope tmpdir("TMPDIR", nowhere);
    CMigrate migrate(m_installation);
    EXPECT_EQ(migrate.Move(), -1);
    const std::string error = "cannot make a private copy of system.csb in " + nowhere + ": No such file or directory";
    EXPECT_EQ(migrate.Failure().stage, Failure::sourceOpen);
    EXPECT_EQ(migrate.Failure().reason, error);
    EXPECT_EQ(TraceText(), Gbk("打开数据库From失败! ") + error + "\n" + AccessShown() + "\n");
    EXPECT_EQ(m_ui.Boxes(), std::vector<std::string>{Gbk("打开数据库失败! ") + error + "\n" + AccessShown()});
    ExpectAllTablesEmpty();
}

// A descriptor of this process: its number and the file it is open on.
struct OpenDescriptor {
    std::string fd;
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator<(const OpenDescriptor& a, const OpenDescriptor& b)
    {
        return std::tie(a.fd, a.device, a.inode) < std::tie(b.fd, b.device, b.inode);
    }
};

OpenDescriptor DescriptorOf(const std::filesystem::path& entry)
{
    struct stat status {};
    if (::stat(entry.c_str(), &status) != 0)
        return {entry.filename().string()};
    return {entry.filename().string(), status.st_dev, status.st_ino};
}

std::set<OpenDescriptor> OpenDescriptors()
{
    std::set<OpenDescriptor> open;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        open.insert(DescriptorOf(entry.path()));
    return open;
}

// The files this process has a descriptor open on whose path holds `part` (a file deleted
// while open reads "... (deleted)"), so that a failure names them; leaving out those of
// `earlier`, which were open before (ctest hands its test log to the test, and another ctest
// in the same build directory may replace that file meanwhile).
std::vector<std::string> HeldOpen(const std::string& part, const std::set<OpenDescriptor>& earlier)
{
    std::vector<std::string> held;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.find(part) != std::string::npos && earlier.count(DescriptorOf(entry.path())) == 0)
            held.push_back(target);
    }
    return held;
}

// The box "数据初始化成功!" comes after the commit and after both connections are closed:
// while it shows, the rows are there for everyone, and nothing of the run is connected.
TEST_F(MigrateTest, TheSuccessBoxComesAfterTheCommitAndTheClose)
{
    Install("system.csb");
    const std::set<OpenDescriptor> earlier = OpenDescriptors();
    int boxes = 0;
    m_ui.onBox = [&](const std::string& text) {
        ++boxes;
        EXPECT_EQ(text, Gbk("数据初始化成功!"));
        for (const auto& [table, content] : ReferenceData())
            EXPECT_EQ(Count(table), static_cast<long>(content.rows.size())) << table;
        if (!TestDb().otherSessions.empty()) {
            // A closed session's server process ends a moment after its client let it go (the
            // counts above just closed theirs); an open one never does.
            EXPECT_TRUE(WaitUntil([&] { return WatchCount(m_settings, TestDb().otherSessions) == 0; },
                                  std::chrono::seconds(10)));
        } else {
            EXPECT_EQ(HeldOpen(m_settings.database, earlier), std::vector<std::string>{});
        }
        EXPECT_EQ(HeldOpen("system.csb", earlier), std::vector<std::string>{});
        EXPECT_EQ(HeldOpen(" (deleted)", earlier), std::vector<std::string>{});
    };
    EXPECT_EQ(CMigrate(m_installation).Move(), 1);
    EXPECT_EQ(boxes, 1);
}

}  // namespace
