/*
 * Builds the connection settings a test run uses to reach its PostgreSQL, SQLite or SQL Server
 * database, mostly from environment variables. For the two servers the settings are put together
 * first and then passed to an ensure step, which connects to a database that exists already and
 * creates what is missing, so a caller can connect with what it gets back. The ensure steps look
 * before they create, so repeating them on a finished database is harmless.
 */
#include "common/TestServers.h"

#include "db/CDatabase.h"
#include "common/TempDir.h"
#include "common/TestDatabase.h"
#include "common/TestDbTable.h"
#include "support/Tokenizer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace {

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    // An unset variable and an empty one look the same to the callers.
    return value != nullptr ? value : "";
}

// The password of every run's own login on the TDS server: a test login on a loopback server.
// It holds a brace, which FreeTDS takes its own way (docs/odbc.md).
const char* const kSqlServerPassword = "Kobalin}Test-1";

std::string Lower(std::string text)
{
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes above 127 can be.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A name of the tests' own making (kt_<program>): it goes into statements as it is.
std::string Checked(const std::string& name)
{
    // Emptiness needs its own test, since all_of is true for an empty range. "kt_a" passes, "kt-a"
    // throws.
    if (name.empty() ||
        !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; }))
        throw std::runtime_error("not a test database name: '" + name + "'");
    return name;
}

}  // namespace

std::string TestServerSocketDir()
{
    const std::string file = Env("KOBALIN_TEST_SERVER_FILE");
    const std::string dir = TrimText(ReadFileBytes(file));
    if (dir.empty())
        throw std::runtime_error("the test cluster has not recorded its socket directory in '" + file + "'");
    return dir;
}

void EnsurePostgresDatabase(const ConnectionSettings& settings)
{
    // The wanted database may not exist yet, so the same login goes to "postgres" instead.
    ConnectionSettings admin = settings;
    admin.database = "postgres";
    CDatabase db;
    db.OpenEx(ServerConnectString(admin));
    const auto found = QueryRows(db, "SELECT 1 FROM pg_database WHERE datname='" + settings.database + "'");
    // The name is unquoted here, and PostgreSQL folds such names to lower case, while the lookup
    // above compares it as written: it must be a plain lower-case name. Copying template0 allows
    // an encoding other than the template's.
    if (found.empty())
        db.ExecuteSQL("CREATE DATABASE " + settings.database + " ENCODING 'UTF8' TEMPLATE template0");
}

ConnectionSettings PostgresSettings(const TempDir&)
{
    ConnectionSettings settings{TestServerSocketDir(), Env("KOBALIN_TEST_DATABASE"), Env("KOBALIN_TEST_USER"),
                                Env("KOBALIN_TEST_PASSWORD")};
    EnsurePostgresDatabase(settings);
    return settings;
}

ConnectionSettings SqliteSettings(const TempDir& dir) { return {"localhost", dir.file("server.db"), "", ""}; }

ConnectionSettings SqlServerAdmin()
{
    return {Env("KOBALIN_TEST_TDS_SERVER"), "master", Env("KOBALIN_TEST_TDS_ADMIN_USER"),
            Env("KOBALIN_TEST_TDS_ADMIN_PASSWORD")};
}

void EnsureSqlServerDatabase(const ConnectionSettings& settings)
{
    const std::string database = Checked(settings.database);
    const std::string login = Checked(settings.user);
    CDatabase admin;
    // DB_ID gives one row in either case, with NULL for an unknown database, so the value is
    // tested and not the row count.
    admin.OpenEx(ServerConnectString(SqlServerAdmin()));
    // GBK text needs a Chinese code page in varchar columns.
    if (!QueryRows(admin, "SELECT DB_ID('" + database + "')").front().front())
        admin.ExecuteSQL("CREATE DATABASE " + database + " COLLATE Chinese_PRC_CI_AS");
    const std::string password = "'" + DoubleQuotes(settings.password) + "'";
    // An existing login gets its password set again, so the one in the settings works whatever it
    // was before.
    if (QueryRows(admin, "SELECT 1 FROM sys.server_principals WHERE name = '" + login + "'").empty())
        admin.ExecuteSQL("CREATE LOGIN " + login + " WITH PASSWORD = " + password);
    else
        admin.ExecuteSQL("ALTER LOGIN " + login + " WITH PASSWORD = " + password);
    // The owner may create, change and drop whatever its tests need there.
    const auto owner =
        QueryRows(admin, "SELECT SUSER_SNAME(owner_sid) FROM sys.databases WHERE name = '" + database + "'");
    // A NULL owner name becomes an empty string, which differs from the login and so leads to the
    // change of owner.
    if (owner.empty() || Lower(owner.front().front().value_or("")) != Lower(login))
        admin.ExecuteSQL("ALTER AUTHORIZATION ON DATABASE::" + database + " TO " + login);
}

void EnsureBabelfishDatabase(const ConnectionSettings& settings)
{
    // This goes first because the login must exist before it can join a role.
    EnsureSqlServerDatabase(settings);
    const std::string login = Checked(settings.user);
    CDatabase admin;
    admin.OpenEx(ServerConnectString(SqlServerAdmin()));
    // Both 0 and NULL differ from "1" and lead to the grant.
    if (QueryRows(admin, "SELECT IS_SRVROLEMEMBER('sysadmin', '" + login + "')").front().front() !=
        std::optional<std::string>("1"))
        admin.ExecuteSQL("ALTER SERVER ROLE sysadmin ADD MEMBER " + login);
}

ConnectionSettings SqlServerSettings(const TempDir&)
{
    const std::string database = Env("KOBALIN_TEST_DATABASE");
    ConnectionSettings settings{Env("KOBALIN_TEST_TDS_SERVER"), database, database, kSqlServerPassword};
    // The row of the run chooses the ensure step, so this function serves SQL Server and Babelfish
    // alike.
    TestDb().ensureDatabase(settings);
    return settings;
}
