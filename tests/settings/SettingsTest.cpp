#include "settings/Settings.h"
#include "common/GbkText.h"
#include "common/TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

// Runs SQL on a file with the SQLite library directly, as another program of the suite would.
void RunSql(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

std::string Shell(const std::string& path, const std::string& sql)
{
    const std::string command = std::string(SQLITE3_SHELL) + " '" + path + "' \"" + sql + "\"";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string output;
    char buffer[256];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr)
        output += buffer;
    return output;
}

class SettingsFileTest : public testing::Test {
protected:
    std::string CfgPath() const { return m_dir.file("system.cfg"); }
    std::vector<std::string> DirectoryEntries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.path()))
            names.push_back(entry.path().filename().string());
        return names;
    }
    TempDir m_dir;
    ModuleDirScope m_scope{m_dir.path()};
};

const ConnectionSettings kValueCases[] = {
    {"POS01", "posdb", "sa", ""},
    {"srv", "db", "o'brien", "it's ''quoted''"},
    {"", "", "", ""},
    {Gbk("收银服务器"), Gbk("餐饮数据库"), Gbk("张三"), Gbk("密码\\{}")},
    {"\x95\x5C\x81\x7B", "a;b", " padded ", std::string(3000, 'p')},
};

TEST_F(SettingsFileTest, WrittenValuesReadBackByteForByte)
{
    for (const ConnectionSettings& settings : kValueCases) {
        std::string error;
        ASSERT_EQ(WriteSettings("system.cfg", settings, &error), 1) << error;
        EXPECT_EQ(ReadSettings("system.cfg"), settings) << settings.user;
    }
}

TEST_F(SettingsFileTest, FreshFileHoldsExactlyFourRowsInOrder)
{
    ASSERT_EQ(WriteSettings("system.cfg", {"a", "b", "c", "d"}), 1);
    ASSERT_EQ(WriteSettings("system.cfg", {"POS01", "posdb", "sa", "it's"}), 1);
    EXPECT_EQ(Shell(CfgPath(), "SELECT code0, desc FROM data"), "01|POS01\n02|posdb\n03|sa\n04|it's\n");
    EXPECT_EQ(Shell(CfgPath(), ".schema"), "CREATE TABLE data(code0 varchar(10), desc varchar(2048));\n");
    struct stat info {};
    ASSERT_EQ(::stat(CfgPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"system.cfg"});
}

TEST_F(SettingsFileTest, UnusableFilesReadAsEmptyAndStayAsTheyWere)
{
    const std::pair<const char*, std::string> cases[] = {
        {"zero bytes", ""},
        {"not a database", "this is not an SQLite file\n"},
    };
    for (const auto& [name, bytes] : cases) {
        WriteFileBytes(CfgPath(), bytes);
        EXPECT_EQ(ReadSettings("system.cfg"), ConnectionSettings{}) << name;
        EXPECT_EQ(ReadFileBytes(CfgPath()), bytes) << name;
    }
}

TEST_F(SettingsFileTest, MissingFileReadsAsEmptyAndIsNotCreated)
{
    EXPECT_EQ(ReadSettings("system.cfg"), ConnectionSettings{});
    EXPECT_FALSE(std::filesystem::exists(CfgPath()));
}

TEST_F(SettingsFileTest, MissingCodeGivesEmptyAndFirstRowOfACodeWins)
{
    RunSql(CfgPath(), "create table data(code0 varchar(10), desc varchar(2048));"
                      "insert into data values('01','first');insert into data values('01','second');"
                      "insert into data values('03','user');insert into data values('04','pw');");
    EXPECT_EQ(ReadSettings("system.cfg"), (ConnectionSettings{"first", "", "user", "pw"}));
    EXPECT_EQ(ReadCfgValue("system.cfg", "data", "02"), "");
}

TEST_F(SettingsFileTest, FileWithoutTheTableReadsAsEmpty)
{
    RunSql(CfgPath(), "create table other(x);");
    EXPECT_EQ(ReadSettings("system.cfg"), ConnectionSettings{});
}

TEST_F(SettingsFileTest, FailureAtAnyStepLeavesTheOldFileAndNoLeftovers)
{
    const ConnectionSettings old{"old-server", "old-db", "old-user", "old-pw"};
    ASSERT_EQ(WriteSettings("system.cfg", old), 1);
    const std::string oldBytes = ReadFileBytes(CfgPath());
    for (int failingStep = 1; failingStep <= 10; ++failingStep) {
        std::string error;
        const int result = settings_detail::WriteSettingsFile(
            CfgPath(), {"new", "new", "new", "new"}, &error, [&](int step) { return step == failingStep; });
        EXPECT_EQ(result, -1) << "step " << failingStep;
        EXPECT_FALSE(error.empty()) << "step " << failingStep;
        EXPECT_EQ(ReadFileBytes(CfgPath()), oldBytes) << "step " << failingStep;
        EXPECT_EQ(ReadSettings("system.cfg"), old) << "step " << failingStep;
        EXPECT_EQ(DirectoryEntries(), std::vector<std::string>{"system.cfg"}) << "step " << failingStep;
    }
}

TEST_F(SettingsFileTest, DirectoryThatCannotHoldTheFileIsReported)
{
    const ModuleDirScope missing(m_dir.file("no/such/dir"));
    std::string error;
    EXPECT_EQ(WriteSettings("system.cfg", {"a", "b", "c", "d"}, &error), -1);
    EXPECT_NE(error.find("no/such/dir"), std::string::npos) << error;
}

TEST_F(SettingsFileTest, NulInAValueIsRefused)
{
    std::string error;
    EXPECT_EQ(WriteSettings("system.cfg", {"a", "b", "c", std::string("p\0w", 3)}, &error), -1);
    EXPECT_FALSE(std::filesystem::exists(CfgPath()));
}

struct ConnectCase {
    ConnectionSettings settings;
    std::string expected;
};

TEST(ServerConnectString, QuotesOnlyValuesThatNeedIt)
{
    const ConnectCase cases[] = {
        {{"POS01", "posdb", "sa", ""}, "Driver={SQL Server};Server=POS01;Database=posdb;Uid=sa;pwd=;"},
        {{"POS01,1433", "pos db", "sa", "s3cret"},
         "Driver={SQL Server};Server=POS01,1433;Database=pos db;Uid=sa;pwd=s3cret;"},
        {{"s", "d", "u", "a;Database=x"}, "Driver={SQL Server};Server=s;Database=d;Uid=u;pwd={a;Database=x};"},
        {{"s", "d", "u", "p}w{"}, "Driver={SQL Server};Server=s;Database=d;Uid=u;pwd={p}}w{};"},
        {{"s", "d", " u", "pw "}, "Driver={SQL Server};Server=s;Database=d;Uid={ u};pwd={pw };"},
        {{"s", "d", "u", std::string("a\0b", 3)}, ""},
    };
    for (const ConnectCase& c : cases)
        EXPECT_EQ(ServerConnectString(c.settings), c.expected) << c.expected;
}

}  // namespace
