#pragma once
#include "settings/Settings.h"
#include "db/CDatabase.h"
#include "common/TestDbTable.h"
#include "common/TestServers.h"

#include <optional>
#include <string>
#include <vector>

class TempDir;

// Whether the run has a database the jobs write to (TestDb().hasServer).
bool HasTestServer();

// Settings that reach the run's own test database (TestDb().settingsFor).
ConnectionSettings TestServerSettings(const TempDir& dir);

// Another database beside the one `settings` name, made when missing (another file of
// `dir` where the database is a file), empty or as a test before left it.
ConnectionSettings AnotherTestDatabase(const ConnectionSettings& settings, const TempDir& dir, const std::string& name);

// Settings like `settings` that reach no database (TestDb().unreachable).
ConnectionSettings UnreachableSettings(const ConnectionSettings& settings, const TempDir& dir);

// Drops and creates the eleven demo tables.
void ApplyDemoSchema(CDatabase& db);
void ApplyDemoSchema(const ConnectionSettings& settings);

// A constraint checked only at COMMIT that refuses every transaction which inserted into
// `table` ("refused at commit"). False where the database has no such thing.
bool RefuseCommitsAfterInsertInto(const ConnectionSettings& settings, const std::string& table);

// Statements of a script, split at semicolons that end a line; comment lines dropped.
std::vector<std::string> SplitSqlScript(const std::string& script);

using Row = std::vector<std::optional<std::string>>;
// Every row of a query, NULL as nullopt.
std::vector<Row> QueryRows(CDatabase& db, const std::string& sql);
std::vector<Row> QueryRows(const ConnectionSettings& settings, const std::string& sql);
long CountRows(const ConnectionSettings& settings, const std::string& table);

// Rows of a question about the sessions of `settings`' database, asked on the connection its
// row says ({db}: that database); a count as a number.
std::vector<Row> WatchRows(const ConnectionSettings& settings, const std::string& sql);
long WatchCount(const ConnectionSettings& settings, const std::string& sql);

// The built-in seed data text (res/sysdata.txt) and the fixture files.
std::string SourceFile(const std::string& relativePath);
std::string FixturePath(const std::string& name);
