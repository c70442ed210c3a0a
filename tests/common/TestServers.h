#pragma once
#include "settings/Settings.h"

#include <string>

class TempDir;

// How the tests reach each test database, for its row in the table of databases: the run's
// own database there (made when missing), another one beside it, one that cannot be
// reached, and the connection that watches the sessions of a database.

// PostgreSQL: the test cluster's socket directory, the run's own database (created when
// missing), user and password from the environment.
ConnectionSettings PostgresSettings(const TempDir& dir);
// Creates the database that `settings` name on the test cluster when it is missing.
void EnsurePostgresDatabase(const ConnectionSettings& settings);

// SQLite: the file server.db in `dir`.
ConnectionSettings SqliteSettings(const TempDir& dir);

// SQL Server: the TDS server that KOBALIN_TEST_TDS_SERVER names, the run's own database
// (KOBALIN_TEST_DATABASE) and a login of the same name that owns it, both made through the
// administrator's login when missing.
ConnectionSettings SqlServerSettings(const TempDir& dir);
// Makes the database that `settings` name, owned by the login they name, when missing.
void EnsureSqlServerDatabase(const ConnectionSettings& settings);
// The same on Babelfish, where the owner is a sysadmin as well: its catalogue (sp_tables,
// and so SQLTables) lists no table to an owner that is not.
void EnsureBabelfishDatabase(const ConnectionSettings& settings);
// The administrator's login, in master: it sees and ends every session.
ConnectionSettings SqlServerAdmin();

// The socket directory of the running PostgreSQL test cluster, read from the file that
// KOBALIN_TEST_SERVER_FILE names (its start writes it once the server is ready).
std::string TestServerSocketDir();
