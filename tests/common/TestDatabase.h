#pragma once
#include "settings/Settings.h"
#include "db/CDatabase.h"

#include <optional>
#include <string>
#include <vector>

class TempDir;

// The database a test run targets, from KOBALIN_TEST_DB: "postgresql", "sqlite" or "none".
std::string TestDbKind();
bool HasTestServer();

// The socket directory of the running PostgreSQL test cluster, read from the file that
// KOBALIN_TEST_SERVER_FILE names (its start writes it once the server is ready).
std::string TestServerSocketDir();

// Settings that reach the test database. PostgreSQL: the test cluster's socket directory,
// the run's own database (created when missing), user and password from the environment.
// SQLite: the file server.db in `dir`.
ConnectionSettings TestServerSettings(const TempDir& dir);

// PostgreSQL: creates the database that `settings` name on the test cluster when it is missing.
void EnsurePostgresDatabase(const ConnectionSettings& settings);

// Drops and creates the eleven demo tables.
void ApplyDemoSchema(CDatabase& db);
void ApplyDemoSchema(const ConnectionSettings& settings);

// PostgreSQL: a constraint checked only at COMMIT that refuses every transaction which
// inserted into `table` ("refused at commit"). False where the database has no such thing.
bool RefuseCommitsAfterInsertInto(const ConnectionSettings& settings, const std::string& table);

// Statements of a script, split at semicolons that end a line; comment lines dropped.
std::vector<std::string> SplitSqlScript(const std::string& script);

using Row = std::vector<std::optional<std::string>>;
// Every row of a query, NULL as nullopt.
std::vector<Row> QueryRows(CDatabase& db, const std::string& sql);
std::vector<Row> QueryRows(const ConnectionSettings& settings, const std::string& sql);
long CountRows(const ConnectionSettings& settings, const std::string& table);

// The built-in seed data text (res/sysdata.txt) and the fixture files.
std::string SourceFile(const std::string& relativePath);
std::string FixturePath(const std::string& name);
