/*
 * Gives tests their database connections and plain queries, leaving whatever differs between
 * databases to the row TestDb() returns. The overloads that take ConnectionSettings open a
 * CDatabase for the one call; those that take a CDatabase work on the caller's connection and so
 * see its open transaction. Counts and session questions end in QueryRows, which copies the whole
 * result into memory.
 */
#include "common/TestDatabase.h"

#include "db/CRecordset.h"
#include "common/TempDir.h"
#include "support/Tokenizer.h"

#include <cstdlib>
#include <stdexcept>

bool HasTestServer() { return TestDb().hasServer; }

ConnectionSettings TestServerSettings(const TempDir& dir) { return TestDb().settingsFor(dir); }

ConnectionSettings AnotherTestDatabase(const ConnectionSettings& settings, const TempDir& dir, const std::string& name)
{
    ConnectionSettings other = settings;
    if (TestDb().isFile) {
        other.database = dir.file(name + ".db");
        return other;
    }
    // Database "kdb" with the name "two" gives "kdb_two", which a server must have before a test
    // can connect to it.
    other.database += "_" + name;
    TestDb().ensureDatabase(other);
    return other;
}

ConnectionSettings UnreachableSettings(const ConnectionSettings& settings, const TempDir& dir)
{
    return TestDb().unreachable(settings, dir);
}

bool RefuseCommitsAfterInsertInto(const ConnectionSettings& settings, const std::string& table)
{
    if (!TestDb().deferredConstraints)
        return false;
    CDatabase db;
    db.OpenEx(ServerConnectString(settings));
    // Run in order, as the trigger of a later statement names the function an earlier one creates.
    for (const std::string& statement : TestDb().refuseAtCommit)
        db.ExecuteSQL(SqlFor(statement, {{"table", table}}));
    return true;
}

std::vector<std::string> SplitSqlScript(const std::string& script)
{
    std::vector<std::string> statements;
    std::string current;
    const int lines = PieceCount(script, "\n");
    for (int i = 0; i < lines; ++i) {
        const std::string line = TrimText(Piece(script, "\n", i));
        if (line.empty() || line.rfind("--", 0) == 0)
            continue;
        // Lines of one statement are joined again by a newline: "CREATE TABLE a (", "x int);"
        // becomes "CREATE TABLE a (\nx int)". A semicolon in mid-line splits nothing.
        current += current.empty() ? line : "\n" + line;
        if (line.back() == ';') {
            current.pop_back();
            statements.push_back(current);
            current.clear();
        }
    }
    // A last statement without its semicolon still counts.
    if (!TrimText(current).empty())
        statements.push_back(current);
    return statements;
}

void ApplyDemoSchema(CDatabase& db)
{
    const std::string drop = "DROP TABLE IF EXISTS ";
    for (const std::string& statement : SplitSqlScript(ReadFileBytes(SourceFile("res/demo-schema.sql")))) {
        // What follows the prefix is the table name alone, put into the row's own form of the
        // statement, since not every server finds each table by its bare name.
        if (statement.rfind(drop, 0) == 0)
            db.ExecuteSQL(SqlFor(TestDb().dropTableIfExists, {{"table", statement.substr(drop.size())}}));
        else
            db.ExecuteSQL(statement);
    }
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
            // NULL stays apart from an empty string.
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
    if (rows.empty() || !rows[0][0])
        throw std::runtime_error("no count for " + table);
    return std::stol(*rows[0][0]);
}

std::vector<Row> WatchRows(const ConnectionSettings& settings, const std::string& sql)
{
    // {db} becomes the tested database, not the watcher's, because the watcher may be connected
    // elsewhere.
    return QueryRows(TestDb().watcher(settings), SqlFor(sql, {{"db", settings.database}}));
}

long WatchCount(const ConnectionSettings& settings, const std::string& sql)
{
    const auto rows = WatchRows(settings, sql);
    // No row and a NULL both throw, so that neither passes for a count of 0.
    if (rows.empty() || rows[0].empty() || !rows[0][0])
        throw std::runtime_error("no count from " + sql);
    return std::stol(*rows[0][0]);
}

std::string SourceFile(const std::string& relativePath) { return std::string(KOBALIN_SOURCE_DIR) + "/" + relativePath; }

std::string FixturePath(const std::string& name) { return std::string(KOBALIN_FIXTURES_DIR) + "/" + name; }
