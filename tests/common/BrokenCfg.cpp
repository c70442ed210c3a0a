#include "common/BrokenCfg.h"

#include "common/TempDir.h"

#include <sqlite3.h>

#include <filesystem>
#include <random>
#include <stdexcept>

void RunSqliteSql(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    const int opened = sqlite3_open(path.c_str(), &db);
    char* error = nullptr;
    const int result = opened == SQLITE_OK ? sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) : opened;
    const std::string message = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (result != SQLITE_OK)
        throw std::runtime_error("sqlite: " + message + " in " + sql);
}

namespace {

const ConnectionSettings kGood{"srv", "db", "user", "pw"};

void Written(const std::string& path, const ConnectionSettings& settings)
{
    if (WriteSettings(path, settings) != 1)
        throw std::runtime_error("cannot write " + path);
}

std::string RandomBytes(std::size_t count)
{
    std::mt19937 generator(20261216);
    std::string bytes(count, '\0');
    for (char& c : bytes)
        c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

std::string WithoutCode(const char* code)
{
    std::string sql = "create table data(code0 varchar(10), desc varchar(2048));";
    for (const char* present : {"01", "02", "03", "04"}) {
        if (std::string(present) != code)
            sql += std::string("insert into data values('") + present + "','v" + present + "');";
    }
    return sql;
}

}  // namespace

std::vector<BrokenCfg> BrokenCfgCases()
{
    const char* notSettings = "is not a readable settings file";
    return {
        {"random bytes", CfgCheck::notSettingsFile, "", notSettings,
         [](const std::string& path) { WriteFileBytes(path, RandomBytes(4096)); }},
        {"truncated", CfgCheck::notSettingsFile, "", notSettings,
         [](const std::string& path) {
             Written(path, kGood);
             std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
         }},
        {"zero bytes", CfgCheck::notSettingsFile, "", notSettings,
         [](const std::string& path) { WriteFileBytes(path, ""); }},
        {"text, not SQLite", CfgCheck::notSettingsFile, "", notSettings,
         [](const std::string& path) { WriteFileBytes(path, "[data]\n01=srv\n02=db\n"); }},
        {"SQLite without the data table", CfgCheck::notSettingsFile, "", notSettings,
         [](const std::string& path) { RunSqliteSql(path, "create table other(code0, desc);"); }},
        {"a data table without desc", CfgCheck::notSettingsFile, "", notSettings,
         [](const std::string& path) { RunSqliteSql(path, "create table data(code0);insert into data values('01');"); }},
        {"a directory", CfgCheck::notSettingsFile, "", notSettings,
         [](const std::string& path) { std::filesystem::create_directory(path); }},
        {"code 02 missing", CfgCheck::codeMissing, "02", "lacks the setting 02 (the database name)",
         [](const std::string& path) { RunSqliteSql(path, WithoutCode("02")); }},
        {"code 04 missing", CfgCheck::codeMissing, "04", "lacks the setting 04 (the password)",
         [](const std::string& path) { RunSqliteSql(path, WithoutCode("04")); }},
        {"blank server", CfgCheck::noServerName, "", "names no server",
         [](const std::string& path) { Written(path, {"  ", "db", "user", "pw"}); }},
        {"empty database", CfgCheck::noDatabaseName, "", "names no database",
         [](const std::string& path) { Written(path, {"srv", "", "user", "pw"}); }},
    };
}
