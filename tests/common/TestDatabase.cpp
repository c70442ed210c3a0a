/*
 * Gives tests a database to run against and short ways to fill and query it. The kind in
 * KOBALIN_TEST_DB decides the path: for PostgreSQL the settings come from the environment and the
 * cluster's recorded socket directory, and the database is created on the way; otherwise they name
 * a file in the test's directory. Helpers that take settings open a connection of their own for
 * the one call, so on PostgreSQL they do not see what another session has yet to commit.
 */
#include "common/TestDatabase.h"

#include "db/CRecordset.h"
#include "common/TempDir.h"
#include "support/Tokenizer.h"

#include <cstdlib>
#include <stdexcept>

namespace {

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    // A string cannot be built from a null pointer, so an unset variable reads as empty, and
    // callers test for empty alone.
    return value != nullptr ? value : "";
}

}  // namespace

void EnsurePostgresDatabase(const ConnectionSettings& settings)
{
    ConnectionSettings admin = settings;
    // The session goes to the "postgres" database, because a connection to one that does not exist
    // yet would fail.
    admin.database = "postgres";
    CDatabase db;
    db.OpenEx(ServerConnectString(admin));
    const auto found = QueryRows(db, "SELECT 1 FROM pg_database WHERE datname='" + settings.database + "'");
    // PostgreSQL has no IF NOT EXISTS for databases, hence the lookup first. The name goes in
    // unquoted and is folded to lower case, while the lookup compares exactly, so it must be a
    // plain lower-case name. template0 accepts an encoding that differs from template1's.
    if (found.empty())
        db.ExecuteSQL("CREATE DATABASE " + settings.database + " ENCODING 'UTF8' TEMPLATE template0");
}

std::string TestDbKind()
{
    const std::string kind = Env("KOBALIN_TEST_DB");
    return kind.empty() ? "none" : kind;
}

bool HasTestServer() { return TestDbKind() == "postgresql" || TestDbKind() == "sqlite"; }

std::string TestServerSocketDir()
{
    const std::string file = Env("KOBALIN_TEST_SERVER_FILE");
    // A file that is missing or still empty reads as empty text and ends in the exception below.
    const std::string dir = TrimText(ReadFileBytes(file));
    if (dir.empty())
        throw std::runtime_error("the test cluster has not recorded its socket directory in '" + file + "'");
    return dir;
}

ConnectionSettings TestServerSettings(const TempDir& dir)
{
    if (TestDbKind() == "postgresql") {
        ConnectionSettings settings{TestServerSocketDir(), Env("KOBALIN_TEST_DATABASE"),
                                    Env("KOBALIN_TEST_USER"), Env("KOBALIN_TEST_PASSWORD")};
        EnsurePostgresDatabase(settings);
        return settings;
    }
    return {"localhost", dir.file("server.db"), "", ""};
}

bool RefuseCommitsAfterInsertInto(const ConnectionSettings& settings, const std::string& table)
{
    if (TestDbKind() != "postgresql")
        return false;
    CDatabase db;
    db.OpenEx(ServerConnectString(settings));
    db.ExecuteSQL("CREATE OR REPLACE FUNCTION kobalin_refuse() RETURNS trigger LANGUAGE plpgsql AS "
                  "$$BEGIN RAISE EXCEPTION 'refused at commit'; END$$");
    // Being deferred, the trigger lets the INSERT itself succeed and raises only at COMMIT. It
    // fires for each row, so a statement that inserts none does not trip it. The name is fixed, so
    // a second call for the same table fails.
    db.ExecuteSQL("CREATE CONSTRAINT TRIGGER refuse_at_commit AFTER INSERT ON " + table +
                  " DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION kobalin_refuse()");
    return true;
}

std::vector<std::string> SplitSqlScript(const std::string& script)
{
    std::vector<std::string> statements;
    std::string current;
    const int lines = PieceCount(script, "\n");
    for (int i = 0; i < lines; ++i) {
        const std::string line = TrimText(Piece(script, "\n", i));
        // Only whole comment lines go. A comment behind a semicolon stays, and the statement then
        // runs on, since its line no longer ends in ';'.
        if (line.empty() || line.rfind("--", 0) == 0)
            continue;
        // Lines are joined trimmed but keep their breaks: "CREATE TABLE t (", "  a int" and ");"
        // become one statement of three lines, without the semicolon.
        current += current.empty() ? line : "\n" + line;
        if (line.back() == ';') {
            current.pop_back();
            statements.push_back(current);
            current.clear();
        }
    }
    // A last statement needs no semicolon.
    if (!TrimText(current).empty())
        statements.push_back(current);
    return statements;
}

void ApplyDemoSchema(CDatabase& db)
{
    for (const std::string& statement : SplitSqlScript(ReadFileBytes(SourceFile("res/demo-schema.sql"))))
        db.ExecuteSQL(statement);
}

void ApplyDemoSchema(const ConnectionSettings& settings)
{
    CDatabase db;
    db.OpenEx(ServerConnectString(settings));
    ApplyDemoSchema(db);
}

std::vector<Row> QueryRows(CDatabase& db, const std::string& sql)
{
    CRecordset rs(&db);
    rs.Open(sql);
    std::vector<Row> rows;
    const short columns = rs.GetODBCFieldCount();
    while (!rs.IsEOF()) {
        Row row;
        for (short i = 0; i < columns; ++i) {
            std::string value;
            bool isNull = false;
            rs.GetFieldValue(i, value, isNull);
            // Keeps NULL apart from an empty string, which a test may need to tell.
            row.push_back(isNull ? std::nullopt : std::optional<std::string>(value));
        }
        rows.push_back(std::move(row));
        rs.MoveNext();
    }
    rs.Close();
    return rows;
}

std::vector<Row> QueryRows(const ConnectionSettings& settings, const std::string& sql)
{
    CDatabase db;
    db.OpenEx(ServerConnectString(settings));
    return QueryRows(db, sql);
}

long CountRows(const ConnectionSettings& settings, const std::string& table)
{
    const auto rows = QueryRows(settings, "SELECT COUNT(*) FROM " + table);
    // The test for no rows comes first, so that rows[0] is read only when it exists.
    if (rows.empty() || !rows[0][0])
        throw std::runtime_error("no count for " + table);
    return std::stol(*rows[0][0]);
}

std::string SourceFile(const std::string& relativePath) { return std::string(KOBALIN_SOURCE_DIR) + "/" + relativePath; }

std::string FixturePath(const std::string& name) { return std::string(KOBALIN_FIXTURES_DIR) + "/" + name; }
