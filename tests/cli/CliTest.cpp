// kobalin-cli against the real test databases: exit codes, output and what the database
// holds afterwards.
#include "cli/CliInstallation.h"
#include "cli/CliRunner.h"
#include "settings/Settings.h"
#include "seed/RestoreScreen.h"
#include "common/AccessStandIn.h"
#include "common/BrokenCfg.h"
#include "common/FileRewriter.h"
#include "common/FaultInjector.h"
#include "common/EnvScope.h"
#include "common/LockHolder.h"
#include "common/TempDir.h"
#include "common/TestDatabase.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

using testing::HasSubstr;
using testing::Not;

class CliDatabase : public CliInstallation {
protected:
    CliResult Run(std::vector<std::string> args, const TempDir* in = nullptr,
                  std::map<std::string, std::string> env = {})
    {
        args.insert(args.begin(), {"--dir", (in != nullptr ? *in : m_dir).path()});
        env["LC_ALL"] = "C.UTF-8";
        return RunCli({args, env, "", {}, {}});
    }
    // Runs `args` and stops it (SIGSTOP) once its standard error shows `mark`; `during` runs
    // while it stands still, then it goes on. What it ended with.
    CliResult RunStoppedAt(std::vector<std::string> args, const std::string& mark, const std::function<void()>& during)
    {
        args.insert(args.begin(), {"--dir", m_dir.path()});
        return RunCli({args,
                       {{"LC_ALL", "C.UTF-8"}},
                       "",
                       [&](const std::string& err) { return err.find(mark) != std::string::npos; },
                       [&](int pid) {
                           ::kill(pid, SIGSTOP);
                           during();
                           ::kill(pid, SIGCONT);
                       }});
    }
    void Unreachable()
    {
        ASSERT_EQ(WriteSettings(m_dir.file("system.cfg"), UnreachableSettings(m_settings, m_dir)), 1);
    }
    // The table the check tests drop: `tables`, only the restore fills it, unless a missing one
    // cannot be seen there.
    static std::string MissingTable() { return TestDb().catalogueViewsShadowMissingTables ? "options" : "tables"; }
};

TEST_F(CliDatabase, InitMigratesSystemCsb)
{
    PlaceCsb("system.csb");
    const CliResult r = Run({"init"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("数据初始化成功!"));
    EXPECT_EQ(Counts(), kMigrated);
    const auto quoted = QueryRows(m_settings, "SELECT cname FROM caipu WHERE ccode='0012'");
    ASSERT_EQ(quoted.size(), 1u);
    EXPECT_EQ(quoted[0][0], std::optional<std::string>("O'Brien \xB0\xAE\xB6\xFB\xC0\xBC\xBF\xA7\xB7\xC8"));
}

TEST_F(CliDatabase, InitRestoresTheBuiltInDataWithoutSystemCsb)
{
    const CliResult r = Run({"init"});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_EQ(Counts(), kRestored);
    // Not a terminal: the progress shows as plain lines, one per table message.
    EXPECT_THAT(r.err, HasSubstr("初始化数据\n正在初始化数据: 连接数据库 .....\n正在初始化数据: 恢复台位信息 ....."));
    EXPECT_THAT(r.err, HasSubstr("初始化数据成功!"));
}

TEST_F(CliDatabase, InitFallsBackWhenTheMigrationFails)
{
    PlaceCsb("system-dupkey.csb");
    const CliResult r = Run({"init"});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_EQ(Counts(), kRestored);
}

TEST_F(CliDatabase, MigrateAndRestoreAlone)
{
    const CliResult noCsb = Run({"migrate"});
    EXPECT_EQ(noCsb.exitCode, 4);
    EXPECT_EQ(CountRows(m_settings, "caipu"), 0);

    PlaceCsb("system.csb");
    EXPECT_EQ(Run({"migrate"}).exitCode, 0);
    EXPECT_EQ(Counts(), kMigrated);
    // A second copy collides with the first on every key: nothing is added.
    EXPECT_EQ(Run({"migrate"}).exitCode, 4);
    EXPECT_EQ(Counts(), kMigrated);

    const CliResult check = Run({"check"});
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_THAT(check.out, HasSubstr("init will try to migrate system.csb; caipu, codetable, dicttype, lotcate, "
                                     "operator, opright, otherpara, syspara, tableno already hold rows"));

    const CliResult restore = Run({"restore"});
    EXPECT_EQ(restore.exitCode, 0) << restore.err;
    EXPECT_EQ(Counts(), kRestored);
}

TEST_F(CliDatabase, RestoreWithAMissingTableStopsThere)
{
    QueryRows(m_settings, "SELECT 1");  // the connection works
    {
        CDatabase db;
        db.OpenEx(ServerConnectString(m_settings));
        db.ExecuteSQL("DROP TABLE lotcate");
    }
    const CliResult r = Run({"restore"});
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_THAT(r.err, HasSubstr("恢复数据出错!\nDELETE FROM lotcate \n"));
    EXPECT_EQ(CountRows(m_settings, "tableno"), 16);
    EXPECT_EQ(CountRows(m_settings, "opright"), 0);
}

// Standard error is a pipe here, as in a script or a service: the reason must still show.
TEST_F(CliDatabase, MigrationFailureIsExplainedOnStandardError)
{
    PlaceCsb("system-dupkey.csb");
    const std::string said = "migration failed: table tableno could not be copied, nothing was migrated: ";
    const CliResult migrate = Run({"migrate"});
    EXPECT_EQ(migrate.exitCode, 4);
    EXPECT_THAT(migrate.err, HasSubstr(said));
    EXPECT_THAT(migrate.err, testing::ContainsRegex("duplicate key|UNIQUE constraint failed"));
    // The snapshot's progress, then the reason in one line.
    const std::size_t reasonAt = migrate.err.find(said);
    EXPECT_EQ(migrate.err.substr(0, reasonAt),
              "保存当前数据\n正在保存当前数据: 连接数据库 .....\n正在保存当前数据: 读取数据表 .....\n");
    EXPECT_EQ(std::count(migrate.err.begin() + static_cast<long>(std::min(reasonAt, migrate.err.size())),
                         migrate.err.end(), '\n'),
              1)
        << migrate.err;

    // init says it before the restore's progress begins.
    const CliResult init = Run({"init"});
    EXPECT_EQ(init.exitCode, 3);
    const std::size_t reason = init.err.find(said);
    ASSERT_NE(reason, std::string::npos) << init.err;
    EXPECT_LT(reason, init.err.find("正在初始化数据: 连接数据库")) << init.err;
    EXPECT_EQ(Counts(), kRestored);

    std::filesystem::remove(m_dir.file("system.csb"));
    EXPECT_THAT(Run({"init"}).err, HasSubstr("migration failed: " + m_dir.path() + "system.csb does not exist\n"));
}

// The server refuses the k-th statement of a run (a sample of the k that the jobs' own
// fault test tries every one of): the exit code and standard error say so, and every table
// holds its old row or its complete new rows.
TEST_F(CliDatabase, StatementRefusedByTheServer)
{
    struct Case {
        const char* job;
        long k;
        int exitCode;
        std::vector<std::string> said;  // on standard error
        std::map<std::string, long> rows;
    };
    // Every table with its one old row, but for those listed.
    const auto old = [](std::map<std::string, long> rows) {
        for (const char* table : kTables)
            rows.emplace(table, 1);
        return rows;
    };
    std::map<std::string, long> migratedBesideOld = kMigrated;
    for (auto& [table, count] : migratedBesideOld)
        ++count;
    const std::string migrateFailed = "migration failed: table caipu could not be copied, nothing was migrated: ";
    const std::vector<Case> cases = {
        {"restore", 1, 4, {"恢复数据出错!\nDELETE FROM tableno \n", "injected fault"}, old({})},
        {"restore", 18, 4, {"恢复数据出错!\nDELETE FROM syspara \n", "injected fault"}, old({{"tableno", 16}})},
        {"restore", 19, 4, {"添加数据出错!\nINSERT INTO syspara(", "injected fault"}, old({{"tableno", 16}})},
        {"restore", 821, 0, {"初始化数据成功!"}, kRestored},
        {"migrate", 1, 4, {migrateFailed, "injected fault"}, old({})},
        {"migrate", 89, 4, {"table tableno could not be copied, nothing was migrated: "}, old({})},
        {"migrate", 90, 0, {"数据初始化成功!"}, migratedBesideOld},
        // The migration fails on its first INSERT, the restore then on its first DELETE.
        {"init", 1, 4, {migrateFailed, "恢复数据出错!\nDELETE FROM tableno \n"}, old({})},
    };
    PlaceCsb("system.csb");
    std::vector<std::string> tables;
    for (const RestoreRow& row : kRestoreOrder)
        tables.push_back(row.table);
    FaultInjector injector(m_settings, tables);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.job) + " failing at statement " + std::to_string(c.k));
        injector.ArmAfter(OldRowStatements(), c.k);
        const CliResult r = Run({c.job});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        for (const std::string& words : c.said)
            EXPECT_THAT(r.err, HasSubstr(words));
        EXPECT_EQ(Counts(), c.rows);
    }
}

TEST_F(CliDatabase, RefusedCommitStopsTheRunWithNothingKept)
{
    PlaceCsb("system.csb");
    if (!RefuseCommitsAfterInsertInto(m_settings, "tableno"))
        GTEST_SKIP() << "no constraint checked at commit on this database";
    for (const char* job : {"migrate", "init"}) {
        const CliResult r = Run({job});
        EXPECT_EQ(r.exitCode, 4) << job;
        EXPECT_THAT(r.err, HasSubstr("refused at commit")) << job;
        EXPECT_THAT(r.err, HasSubstr("the run stopped on a database error")) << job;
        EXPECT_THAT(r.err, Not(HasSubstr("成功"))) << job;
        EXPECT_THAT(r.err, Not(HasSubstr("正在初始化数据"))) << job;  // no restore
        for (const char* table : kTables)
            EXPECT_EQ(CountRows(m_settings, table), 0) << job << " " << table;
    }
}

// A constraint that the server checks at COMMIT refuses the migration there: the run stops on
// that database error (no restore), and the line that says why the migration failed is there
// as for every other failure.
TEST_F(CliDatabase, AConstraintCheckedAtCommitIsSaidAsTheMigrationsFailure)
{
    if (!TestDb().deferredConstraints)
        GTEST_SKIP() << "no constraints checked at COMMIT here (SQLite defers only foreign keys, and checks them "
                        "only where a connection turns them on)";
    PlaceCsb("system.csb");
    {
        CDatabase db;
        db.OpenEx(ServerConnectString(m_settings));
        db.ExecuteSQL(
            "ALTER TABLE caipu ADD CONSTRAINT caipu_pinyin_once UNIQUE (cpinyin) DEFERRABLE INITIALLY DEFERRED");
        db.ExecuteSQL("INSERT INTO caipu(cname,ccode,cpinyin) VALUES('old','X001','GBJD')");
    }
    for (const char* job : {"migrate", "init"}) {
        SCOPED_TRACE(job);
        const CliResult r = Run({job});
        EXPECT_EQ(r.exitCode, 4) << r.err;
        EXPECT_THAT(r.err, HasSubstr("migration failed: its transaction failed: "));
        EXPECT_THAT(r.err, HasSubstr("caipu_pinyin_once"));
        EXPECT_THAT(r.err, HasSubstr("the run stopped on a database error"));
        EXPECT_THAT(r.err, Not(HasSubstr("正在初始化数据")));  // no restore
        for (const auto& [table, rows] : Counts())
            EXPECT_EQ(rows, table == "caipu" ? 1 : 0) << table;
    }
}

// A database error while moving to the next record of system.csb is no failure of a table:
// the run stops (no restore) and says where. mdbtools never fails a fetch, so an SQLite file
// stands in for system.csb, its 300th record of caipu failing.
TEST_F(CliDatabase, AFailedReadOfTheNextRecordStopsTheRun)
{
    PlaceCsb("system.csb");
    const TempDir odbc;
    const std::string source = odbc.file("standin.db");
    RunSqliteSql(source,
                 "CREATE TABLE n (i INTEGER);"
                 "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i<600) "
                 "INSERT INTO n SELECT i FROM c;"
                 "CREATE VIEW caipu AS SELECT 'dish' || i AS cname, "
                 "CASE WHEN i=300 THEN abs(-9223372036854775808) ELSE printf('%05d', i) END AS ccode, "
                 "'P' AS cpinyin, '1' AS isusable, '01' AS menutype, '01' AS sapor, '01' AS stattype, "
                 "'1.50' AS price, '00' AS isrebate, '0.25' AS weight, 'u' AS unit, 'x' AS datelastedit FROM n;");
    RegisterStandInAccessDriver(odbc.path(), source);
    for (const char* job : {"migrate", "init"}) {
        SCOPED_TRACE(job);
        const CliResult r = Run({job}, nullptr, {{"ODBCSYSINI", odbc.path()}, {"ODBCINSTINI", "odbcinst.ini"}});
        EXPECT_EQ(r.exitCode, 4) << r.err;
        EXPECT_THAT(r.err, HasSubstr("migration failed: table caipu of system.csb could not be read: "));
        EXPECT_THAT(r.err, HasSubstr("integer overflow"));
        EXPECT_THAT(r.err, HasSubstr("the run stopped on a database error"));
        EXPECT_THAT(r.err, Not(HasSubstr("正在初始化数据")));  // no restore
        for (const auto& [table, rows] : Counts())
            EXPECT_EQ(rows, 0) << table;
    }
}

// system.csb written over while a run reads it: the migration copies one version whole, or
// fails and says so (init then restores the built-in data); never rows of both. Written over
// in place the file never stands still; written in place by a writer that pauses between its
// blocks, it may stand still while it is copied, half of one version and half of the other,
// and the run sees the next block come before its COMMIT; replaced by renames each run reads
// the version it opened.
TEST_F(CliDatabase, SystemCsbWrittenOverWhileARunReadsIt)
{
    const std::string first = m_dir.file("first.csb");
    const std::string second = m_dir.file("second.csb");
    WriteBigCsbVersions(first, second);
    const char* const modes[] = {"in place", "in place, pausing", "by rename"};
    for (const FileRewriter::Mode mode :
         {FileRewriter::inPlace, FileRewriter::inPlacePausing, FileRewriter::byRename}) {
        SCOPED_TRACE(modes[mode]);
        std::filesystem::copy_file(first, m_dir.file("system.csb"), std::filesystem::copy_options::overwrite_existing);
        // The other version first: from its first block on, the file is half of each.
        const FileRewriter rewriter(m_dir.file("system.csb"), {second, first}, mode);
        for (int run = 0; run < 2; ++run) {
            ApplyDemoSchema(m_settings);
            const CliResult r = Run({"init"});
            const long rows = CountRows(m_settings, "caipu");
            const auto backup =
                QueryRows(m_settings, "SELECT COUNT(*) FROM caipu WHERE datelastedit LIKE '%POS-BACKUP%'");
            if (r.exitCode == 0) {
                EXPECT_EQ(rows, 20000);
                EXPECT_TRUE(backup[0][0] == "0" || backup[0][0] == "20000")
                    << *backup[0][0] << " rows of the second version";
            } else {
                EXPECT_EQ(r.exitCode, 3) << r.err;
                EXPECT_THAT(r.err, HasSubstr("migration failed: " + m_dir.file("system.csb") +
                                             " changed while it was read; nothing was migrated"));
                EXPECT_EQ(Counts(), kRestored);
            }
            if (mode == FileRewriter::byRename) {
                EXPECT_EQ(r.exitCode, 0) << r.err;
            }
        }
    }
}

// The log, the trace and the profile named as a FIFO, a device or a directory: each is
// refused, said so once at start, and the run goes on and ends as it would, never held by a
// file that waits (here a FIFO nobody reads as the log of a refused row).
TEST_F(CliDatabase, AFifoOrADeviceForTheLogOrTheProfileHoldsNoRunUp)
{
    PlaceCsb("system-dupkey.csb");
    const std::string fifo = m_dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const CliResult r = Run({"migrate"}, nullptr,
                            {{"KOBALIN_LOG", fifo}, {"KOBALIN_TRACE", m_dir.path()}, {"KOBALIN_PROFILE", "/dev/zero"}});
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_THAT(r.err, testing::StartsWith(
                           "KOBALIN_LOG: " + fifo +
                           " is a FIFO, not a regular file: nothing is logged\n"
                           "KOBALIN_PROFILE: /dev/zero is a device, not a regular file: it is not read, and every "
                           "setting it holds takes its default\n"
                           "KOBALIN_TRACE: " +
                           m_dir.path() +
                           " is a directory, not a regular file: no trace is "
                           "written\n"));
    EXPECT_THAT(r.err, HasSubstr("migration failed: table tableno could not be copied"));
    EXPECT_THAT(r.out, HasSubstr("fail to open " + fifo));
}

TEST_F(CliDatabase, UnreachableServer)
{
    PlaceCsb("system.csb");
    Unreachable();
    const CliResult migrate = Run({"migrate"});
    EXPECT_EQ(migrate.exitCode, 5) << migrate.err;
    EXPECT_THAT(migrate.err, HasSubstr("migration failed: cannot connect to the server: "));
    const CliResult r = Run({"init"});
    EXPECT_EQ(r.exitCode, 5);
    // Whatever connects first, the migration and then the restore each try and show the box.
    std::size_t boxes = 0;
    for (std::size_t at = 0; (at = r.err.find("打开数据库失败! ", at)) != std::string::npos; ++at)
        ++boxes;
    EXPECT_EQ(boxes, 2u) << r.err;
    EXPECT_THAT(r.err, HasSubstr("migration failed: cannot connect to the server: "));
    EXPECT_THAT(r.err, HasSubstr("正在初始化数据: 连接数据库"));
    const CliResult restore = Run({"restore"});
    EXPECT_EQ(restore.exitCode, 5);
    EXPECT_THAT(restore.err, HasSubstr("restore failed: cannot connect to the server: "));
    EXPECT_EQ(Run({"check"}).exitCode, 5);
}

// Empty settings are refused before any connect (on the SQLite stand-in one would leave a
// file named after the connection string in the current directory).
TEST_F(CliDatabase, CheckWithEmptySettingsChangesNothing)
{
    {
        ASSERT_EQ(WriteSettings(m_dir.file("system.cfg"), {}), 1);
    }
    const auto before = std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator());
    const CliResult r = Run({"check"});
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_THAT(r.err, HasSubstr("system.cfg names no server"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), before);
}

TEST_F(CliDatabase, WrongPasswordIsAnUnreachableServer)
{
    if (m_settings.password.empty())
        GTEST_SKIP() << "this database takes no password";
    PlaceCsb("system.csb");
    ConnectionSettings wrong = m_settings;
    wrong.password = "not-the-password";
    {
        ASSERT_EQ(WriteSettings(m_dir.file("system.cfg"), wrong), 1);
    }
    const CliResult r = Run({"migrate"});
    EXPECT_EQ(r.exitCode, 5) << r.err;
    EXPECT_THAT(r.err, HasSubstr(TestDb().wrongPasswordWords));
    EXPECT_THAT(r.err, Not(HasSubstr("not-the-password")));
}

TEST_F(CliDatabase, PasswordNeverShows)
{
    if (m_settings.password.empty())
        GTEST_SKIP() << "this database takes no password";
    PlaceCsb("system.csb");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"config", "show"}, {"check"}, {"init"}}) {
        const CliResult r = Run(args);
        EXPECT_THAT(r.out + r.err, Not(HasSubstr(m_settings.password))) << args.front();
    }
}

TEST_F(CliDatabase, CheckReportsWhatInitWillFind)
{
    PlaceCsb("system.csb");
    const CliResult fine = Run({"check"});
    EXPECT_EQ(fine.exitCode, 0) << fine.err;
    EXPECT_THAT(fine.out, HasSubstr("server:     connected"));
    EXPECT_THAT(fine.out, testing::ContainsRegex("caipu +ok +0 +16\n"));
    EXPECT_THAT(fine.out, testing::ContainsRegex("options +ok +0 +0\n"));
    EXPECT_THAT(fine.out, testing::ContainsRegex("tables +ok +0 +-\n"));
    EXPECT_THAT(fine.out, HasSubstr("init will migrate system.csb"));
    EXPECT_EQ(Counts(), (std::map<std::string, long>{{"caipu", 0},
                                                     {"codetable", 0},
                                                     {"dicttype", 0},
                                                     {"lotcate", 0},
                                                     {"operator", 0},
                                                     {"opright", 0},
                                                     {"options", 0},
                                                     {"otherpara", 0},
                                                     {"syspara", 0},
                                                     {"tableno", 0},
                                                     {"tables", 0}}));

    PlaceCsb("system-missing-column.csb");
    const CliResult brokenCsb = Run({"check"});
    EXPECT_EQ(brokenCsb.exitCode, 0);
    EXPECT_THAT(brokenCsb.out, testing::ContainsRegex("operator +ok +0 +unreadable"));
    EXPECT_THAT(brokenCsb.out, HasSubstr("init will restore the built-in data"));

    std::filesystem::remove(m_dir.file("system.csb"));
    const CliResult noCsb = Run({"check"});
    EXPECT_EQ(noCsb.exitCode, 0);
    EXPECT_THAT(noCsb.out, HasSubstr("the restore of the built-in data will run"));

    {
        CDatabase db;
        db.OpenEx(ServerConnectString(m_settings));
        db.ExecuteSQL("DROP TABLE " + MissingTable());
        db.ExecuteSQL("DROP TABLE operator");
        db.ExecuteSQL("CREATE TABLE operator (op_code varchar(10), op_name varchar(20))");
    }
    const CliResult missing = Run({"check"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_THAT(missing.out, testing::ContainsRegex(MissingTable() + " +table missing"));
    EXPECT_THAT(missing.out,
                HasSubstr("missing column(s): op_pass, sex, workstart, address, personid, optype, isuse, comment"));
}

// The JSON document carries what the text shows: for each table whether the server has it
// and every column, its rows, and the rows system.csb would bring; then what init will do.
TEST_F(CliDatabase, CheckAsJson)
{
    const auto check = [&](int exitCode) {
        const CliResult r = Run({"check", "--json"});
        EXPECT_EQ(r.exitCode, exitCode) << r.err;
        return nlohmann::json::parse(r.out);
    };
    const auto rowsBy = [](const nlohmann::json& report, const char* key) {
        std::map<std::string, nlohmann::json> rows;
        for (const nlohmann::json& table : report.at("tables"))
            rows[table.at("table").get<std::string>()] = table.contains(key) ? table.at(key) : nlohmann::json("absent");
        return rows;
    };
    PlaceCsb("system.csb");
    const nlohmann::json fresh = check(0);
    EXPECT_TRUE(std::filesystem::equivalent(fresh.at("installation").get<std::string>(), m_dir.path()));
    EXPECT_EQ(fresh.at("server"), "connected");
    EXPECT_EQ(fresh.at("source"), "readable");
    EXPECT_EQ(fresh.at("source_path"), m_dir.file("system.csb"));
    EXPECT_EQ(fresh.at("init"), "migrate");
    EXPECT_EQ(fresh.at("server_fine"), true);
    EXPECT_EQ(fresh.at("filled_tables"), nlohmann::json::array());
    ASSERT_EQ(fresh.at("tables").size(), 11u);
    for (const nlohmann::json& table : fresh.at("tables")) {
        const std::string name = table.at("table");
        EXPECT_EQ(table.at("present"), true) << name;
        EXPECT_EQ(table.at("missing_columns"), nlohmann::json::array()) << name;
        EXPECT_EQ(table.at("rows_now"), 0) << name;
        EXPECT_EQ(table.at("migrated"), name != "tables") << name;
        if (name == "tables")
            EXPECT_FALSE(table.contains("rows_in_csb"));
        else
            EXPECT_EQ(table.at("rows_in_csb"), kMigrated.at(name)) << name;
    }

    ASSERT_EQ(Run({"migrate"}).exitCode, 0);
    const nlohmann::json migrated = check(0);
    for (const auto& [table, rows] : rowsBy(migrated, "rows_now"))
        EXPECT_EQ(rows, kMigrated.at(table)) << table;
    std::vector<std::string> filled;
    for (const auto& [table, rows] : kMigrated) {
        if (rows > 0 && table != "tables")
            filled.push_back(table);
    }
    EXPECT_EQ(migrated.at("filled_tables"), filled);

    PlaceCsb("system-missing-column.csb");
    const nlohmann::json brokenCsb = check(0);
    EXPECT_EQ(rowsBy(brokenCsb, "rows_in_csb").at("operator"), nullptr);
    EXPECT_EQ(brokenCsb.at("init"), "restore");

    std::filesystem::remove(m_dir.file("system.csb"));
    {
        CDatabase db;
        db.OpenEx(ServerConnectString(m_settings));
        db.ExecuteSQL("DROP TABLE " + MissingTable());
        db.ExecuteSQL("DROP TABLE operator");
        db.ExecuteSQL("CREATE TABLE operator (op_code varchar(10), op_name varchar(20))");
    }
    const nlohmann::json lacking = check(1);
    EXPECT_EQ(lacking.at("source"), "missing");
    EXPECT_FALSE(lacking.contains("source_error"));
    EXPECT_EQ(lacking.at("server_fine"), false);
    EXPECT_EQ(rowsBy(lacking, "present").at(MissingTable()), false);
    EXPECT_EQ(rowsBy(lacking, "rows_now").at(MissingTable()), nullptr);
    EXPECT_EQ(rowsBy(lacking, "missing_columns").at("operator"),
              nlohmann::json({"op_pass", "sex", "workstart", "address", "personid", "optype", "isuse", "comment"}));

    Unreachable();
    const nlohmann::json unreachable = check(5);
    EXPECT_EQ(unreachable.at("server"), "unreachable");
    EXPECT_FALSE(unreachable.at("server_error").get<std::string>().empty());
    EXPECT_FALSE(unreachable.contains("tables"));
}

TEST_F(CliDatabase, CtrlCBetweenTablesEndsTheRestoreCleanly)
{
    const CliResult r = RunCli({{"--dir", m_dir.path(), "restore"},
                                {{"LC_ALL", "C.UTF-8"}},
                                "",
                                [](const std::string& err) { return err.find("恢复系统参数") != std::string::npos; },
                                [](int pid) { ::kill(pid, SIGINT); }});
    EXPECT_EQ(r.exitCode, 130) << r.err;
    EXPECT_THAT(r.err, HasSubstr("interrupted"));
    EXPECT_THAT(r.err, Not(HasSubstr("初始化数据成功!")));
    // Every table is whole: restored completely or not touched.
    for (const char* table : kTables) {
        const long rows = CountRows(m_settings, table);
        EXPECT_TRUE(rows == 0 || rows == kRestored.at(table)) << table << " " << rows;
    }
    EXPECT_EQ(CountRows(m_settings, "tableno"), 16);
}

// --quiet leaves the progress and the success out; the errors stay, and the exit status says it all.
TEST_F(CliDatabase, QuietKeepsOnlyErrors)
{
    const CliResult restored = Run({"--quiet", "restore"});
    EXPECT_EQ(restored.exitCode, 0) << restored.err;
    EXPECT_EQ(restored.err, "");
    EXPECT_EQ(restored.out, "");
    EXPECT_EQ(Counts(), kRestored);

    const CliResult undone = Run({"undo", "-q"});
    EXPECT_EQ(undone.exitCode, 0) << undone.err;
    EXPECT_EQ(undone.err + undone.out, "");

    Unreachable();
    const CliResult failed = Run({"restore", "--quiet"});
    EXPECT_EQ(failed.exitCode, 5);
    EXPECT_THAT(failed.err, HasSubstr("打开数据库失败!"));
    EXPECT_THAT(failed.err, Not(HasSubstr("正在初始化数据")));
}

// The cells a line of UTF-8 takes on the terminal: the Chinese texts two each.
int Cells(const std::string& line)
{
    int cells = 0;
    for (const unsigned char byte : line) {
        if (byte < 0x80)
            cells += 1;
        else if (byte >= 0xE0)
            cells += 2;
    }
    return cells;
}

// The lines a terminal shows: each carriage return starts its line again; the erase sequence is left out.
std::vector<std::string> ShownLines(std::string screen)
{
    for (std::size_t at; (at = screen.find("\033[K")) != std::string::npos;)
        screen.erase(at, 3);
    std::vector<std::string> lines;
    std::string line;
    for (const char c : screen) {
        if (c == '\r' || c == '\n') {
            if (!line.empty())
                lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// On a terminal 40 columns wide the bar of the restore and of the undo is one line drawn
// again in place, never wider than the terminal (its last cell left free), and ends full.
TEST_F(CliDatabase, TheBarFitsANarrowTerminalAndEndsFull)
{
    for (const char* command : {"restore", "undo"}) {
        SCOPED_TRACE(command);
        const CliResult r = RunCliOnTerminal({"--dir", m_dir.path(), command}, {{"LC_ALL", "C.UTF-8"}}, {}, 40);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        std::string lastBar;
        for (const std::string& line : ShownLines(r.out)) {
            if (line.find("] ") == std::string::npos)
                continue;  // a box's line: the terminal wraps it
            EXPECT_LT(Cells(line), 40) << line;
            lastBar = line;
        }
        EXPECT_THAT(lastBar, HasSubstr("100%"));
        // The bar's line, the box's and what the snapshot says: no scrolled copies of the bar.
        EXPECT_LE(std::count(r.out.begin(), r.out.end(), '\n'), 6) << r.out;
    }
}

// A run refused because another holds the lock: it says so, and which lock, shows no
// progress and changes nothing.
void ExpectRefused(const CliResult& r, const std::string& said, const std::string& whichLock)
{
    EXPECT_EQ(r.exitCode, 8) << r.err;
    EXPECT_THAT(r.err, HasSubstr("另一个初始化正在运行, 请等它结束后再试!\n" + whichLock + "\n"));
    EXPECT_THAT(r.err, HasSubstr(said));
    EXPECT_THAT(r.err, HasSubstr("nothing was changed"));
    EXPECT_THAT(r.err, Not(HasSubstr("正在初始化数据")));
    EXPECT_THAT(r.err, Not(HasSubstr("migration failed")));
}

// The migration fails, the restore follows, all under one lock: while the restore stands
// still between tables, no other run of the same installation starts.
TEST_F(CliDatabase, OneRunAtATimeOnAnInstallation)
{
    PlaceCsb("system-dupkey.csb");
    // The stopped run may stand inside its COMMIT: on SQLite it then holds the file's write
    // lock and no reader gets in, so there the file itself is compared.
    const auto state = [&] {
        if (TestDb().isFile)
            return ReadFileBytes(m_settings.database);
        std::string counts;
        for (const auto& [table, rows] : Counts())
            counts += table + "=" + std::to_string(rows) + ";";
        return counts;
    };
    const CliResult first = RunStoppedAt({"init"}, "恢复系统参数", [&] {
        const std::string before = state();
        for (const char* job : {"init", "migrate", "restore"}) {
            SCOPED_TRACE(job);
            ExpectRefused(Run({job}), "another initialisation is running in " + m_dir.path(),
                          "(安装目录" + m_dir.path() + "已被另一个进程锁定)");
        }
        EXPECT_EQ(state(), before);
    });
    EXPECT_EQ(first.exitCode, 3) << first.err;
    EXPECT_EQ(Counts(), kRestored);  // options holds the built-in rows once
}

// Two installations whose system.cfg name the same database: the server's lock keeps the
// second out. SQLite has no such lock (docs/odbc.md).
TEST_F(CliDatabase, OneRunAtATimeOnADatabase)
{
    if (!TestDb().hasServerLock)
        GTEST_SKIP() << "no server-side lock here";
    TempDir other;
    ASSERT_EQ(WriteSettings(other.file("system.cfg"), m_settings), 1);
    std::filesystem::copy_file(FixturePath("system.csb"), other.file("system.csb"));
    const CliResult first = RunStoppedAt({"restore"}, "恢复系统参数", [&] {
        const std::map<std::string, long> before = Counts();
        for (const char* job : {"init", "migrate", "restore"}) {
            SCOPED_TRACE(job);
            const std::string& answer = TestDb().runLockHeldElsewhereAnswer;
            if (answer.empty())
                ExpectRefused(Run({job}, &other), "another initialisation is running on the same database",
                              "(数据库服务器上的初始化锁已被另一个会话持有)");
            else
                ExpectRefused(Run({job}, &other), "another initialisation may be running on the same database",
                              "(数据库服务器没有授予初始化锁, 它的回答是 " + answer + ")");
        }
        EXPECT_EQ(Counts(), before);
    });
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(Counts(), kRestored);
}

// A run killed where it stands leaves both locks free: the system releases the
// installation's at once, the server its own once it sees the client gone.
TEST_F(CliDatabase, TheLocksOfAKilledRunAreFreeAgain)
{
    const CliResult killed =
        RunCli({{"--dir", m_dir.path(), "restore"},
                {{"LC_ALL", "C.UTF-8"}},
                "",
                [](const std::string& err) { return err.find("恢复系统参数") != std::string::npos; },
                [](int pid) { ::kill(pid, SIGKILL); }});
    EXPECT_EQ(killed.exitCode, -1);
    if (TestDb().hasServerLock) {
        for (int tries = 0; tries < 600 && RunLockHolders(m_settings) != 0; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const CliResult again = Run({"restore"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(Counts(), kRestored);
}

// The driver fills what system.cfg leaves empty from its own defaults: psqlODBC from the
// PG* environment, which here names the test database. No broken form may reach it.
TEST_F(CliDatabase, ABrokenSettingsFileNeverReachesTheDriversDefaultDatabase)
{
    std::map<std::string, std::string> defaults;
    if (TestDb().driver == OdbcDriverKind::psqlodbc) {
        WriteFileBytes(m_dir.file("pgpass"), "*:*:*:*:" + m_settings.password + "\n");
        ::chmod(m_dir.file("pgpass").c_str(), 0600);
        defaults = {{"PGHOST", m_settings.server},
                    {"PGDATABASE", m_settings.database},
                    {"PGUSER", m_settings.user},
                    {"PGPASSFILE", m_dir.file("pgpass")}};
        // The defaults do reach it: an empty connection lands in the test database.
        std::vector<std::unique_ptr<EnvScope>> scopes;
        for (const auto& [name, value] : defaults)
            scopes.push_back(std::make_unique<EnvScope>(name, value));
        EXPECT_EQ(QueryRows(ConnectionSettings{}, "SELECT current_database()")[0][0],
                  std::optional<std::string>(m_settings.database));
    }
    PlaceCsb("system.csb");
    {
        CDatabase db;
        db.OpenEx(ServerConnectString(m_settings));
        db.ExecuteSQL("INSERT INTO options (optionvalue) VALUES ('marker')");
    }
    const std::map<std::string, long> before = Counts();
    std::filesystem::remove(m_dir.file("system.cfg"));
    for (const BrokenCfg& c : BrokenCfgCases()) {
        SCOPED_TRACE(c.name);
        c.make(m_dir.file("system.cfg"));
        for (const char* job : {"init", "migrate", "restore", "check"}) {
            const CliResult r = Run({job}, nullptr, defaults);
            EXPECT_EQ(r.exitCode, 5) << job << r.err;
            EXPECT_THAT(r.err, HasSubstr(c.cliSays)) << job;
        }
        std::filesystem::remove_all(m_dir.file("system.cfg"));
    }
    // A run that reached the database would have replaced options, marker and all.
    EXPECT_EQ(Counts(), before);
    EXPECT_EQ(CountRows(m_settings, "options"), 1);
}

}  // namespace
