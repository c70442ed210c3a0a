/*
 * Supplies a table of unusable settings files, each with the result expected for it and a function
 * that writes the file at a given path. Nothing is written until a caller runs that function. The
 * files come from raw bytes, from SQL run on a new database, or from a good file that is then
 * damaged. The SQL and settings helpers throw when a step fails, so a test does not go on with a
 * file other than the one it names.
 */
#include "common/BrokenCfg.h"

#include "common/TempDir.h"

#include <sqlite3.h>

#include <filesystem>
#include <random>
#include <stdexcept>

// Creates the database when `path` does not exist, as sqlite3_open does, and runs all statements
// in `sql` up to the first that fails.
void RunSqliteSql(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    const int opened = sqlite3_open(path.c_str(), &db);
    char* error = nullptr;
    const int result = opened == SQLITE_OK ? sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) : opened;
    // Copied before sqlite3_free releases the text. It stays empty when the open failed, since
    // sqlite3_exec then never ran.
    const std::string message = error != nullptr ? error : "";
    sqlite3_free(error);
    // Needed after a failed open too, which can still leave a handle to release.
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
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    std::mt19937 generator(20261216);
    std::string bytes(count, '\0');
    for (char& c : bytes)
        c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// A good file whose value under `code` is then replaced by `bytes`, bound with its length as
// text or as a blob, as another program using SQLite could store it.
void WithValue(const std::string& path, const char* code, const std::string& bytes, bool blob)
{
    // The update below needs a row that already exists, so the whole file is written first.
    Written(path, kGood);
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    const bool prepared =
        sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "update data set desc=? where code0=?", -1, &statement, nullptr) == SQLITE_OK;
    // The explicit length carries a NUL through: "\0srv" is bound as 4 bytes, where -1 would end
    // the text at the first NUL and store nothing of it.
    const int length = static_cast<int>(bytes.size());
    const bool bound = prepared &&
                       (blob ? sqlite3_bind_blob(statement, 1, bytes.data(), length, SQLITE_STATIC)
                             : sqlite3_bind_text(statement, 1, bytes.data(), length, SQLITE_STATIC)) == SQLITE_OK &&
                       sqlite3_bind_text(statement, 2, code, -1, SQLITE_STATIC) == SQLITE_OK;
    // An update that matches no row also ends with SQLITE_DONE, so only a change count of 1 shows
    // that the value was replaced.
    const bool done = bound && sqlite3_step(statement) == SQLITE_DONE && sqlite3_changes(db) == 1;
    // The statement goes before the connection, because sqlite3_close refuses while one is open.
    // Both calls accept null, so this also serves when an earlier step failed.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    if (!done)
        throw std::runtime_error(std::string("cannot store the value of ") + code + " in " + path);
}

// SQL for a well-formed data table that lacks one row: for "02" it inserts 01, 03 and 04 with the
// values v01, v03 and v04. A code outside these four would leave nothing out.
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
             // A complete file has to exist before it can be cut to half its size.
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
         [](const std::string& path) {
             // The code is there but its value column is not, so this must count as no settings
             // file rather than as a missing code.
             RunSqliteSql(path, "create table data(code0);insert into data values('01');");
         }},
        {"a directory", CfgCheck::notSettingsFile, "", notSettings,
         [](const std::string& path) { std::filesystem::create_directory(path); }},
        {"code 02 missing", CfgCheck::codeMissing, "02", "lacks the setting 02 (the database name)",
         [](const std::string& path) { RunSqliteSql(path, WithoutCode("02")); }},
        {"code 04 missing", CfgCheck::codeMissing, "04", "lacks the setting 04 (the password)",
         [](const std::string& path) { RunSqliteSql(path, WithoutCode("04")); }},
        {"a NUL before the server name, as text", CfgCheck::nulInValue, "01",
         "holds a NUL character in the setting 01 (the server name)",
         [](const std::string& path) { WithValue(path, "01", std::string("\0srv", 4), false); }},
        {"a NUL inside the password, as a blob", CfgCheck::nulInValue, "04",
         "holds a NUL character in the setting 04 (the password)",
         [](const std::string& path) { WithValue(path, "04", std::string("p\0w", 3), true); }},
        {"blank server", CfgCheck::noServerName, "", "names no server",
         [](const std::string& path) {
             // Two spaces rather than an empty string: a blank name has to count as no name.
             Written(path, {"  ", "db", "user", "pw"});
         }},
        {"empty database", CfgCheck::noDatabaseName, "", "names no database",
         [](const std::string& path) {
             Written(path, {"srv", "", "user", "pw"});
         }},
    };
}
